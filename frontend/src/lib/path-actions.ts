// The path actions every view of the window shares.
import { writeClipboardText } from "./clipboard";
import { nativeOpener } from "./native-plugins";
import { isMac } from "./platform";

/** Writes text to the clipboard; a refused write is ignored. */
export async function copyText(text: string): Promise<void> {
  // Nothing to tell the user when it fails: the clipboard is theirs to refuse.
  await writeClipboardText(text);
}

/**
 * "." for the root itself, the rest after "<root>/" for a path under it, else the path unchanged.
 * Separators are compared as written.
 */
export function relativePath(root: string, path: string): string {
  if (path === root) return ".";
  const prefix = root.endsWith("/") ? root : `${root}/`;
  return path.startsWith(prefix) ? path.slice(prefix.length) : path;
}

/** The menu label of `revealPath`, named as this desktop names its file manager. */
export function revealLabel(mac: boolean = isMac): string {
  return mac ? "Reveal in Finder" : "Show in Files";
}

/** Shows the item selected in the system's file manager. */
export async function revealPath(path: string): Promise<void> {
  try {
    await nativeOpener.revealItemInDir(path);
  } catch (error) {
    console.error("[tavro] revealItemInDir failed:", error);
  }
}
