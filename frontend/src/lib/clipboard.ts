// Copy and paste for every view. The native side reads and writes the desktop's selections: the
// web view's own clipboard interface is refused without a fresh gesture (and may ask the user
// first), and it knows no primary selection. Where the native side cannot help (a page without
// it), the web view's interface is the fallback for the clipboard; the primary selection then
// stays empty.
import { type ClipboardSelection, nativeClipboard } from "./native-plugins";

export type { ClipboardSelection };

/** The selection's text; "" when it holds none or cannot be read. */
export async function readClipboardText(selection: ClipboardSelection = "clipboard"): Promise<string> {
  try {
    return await nativeClipboard.readText(selection);
  } catch {
    if (selection !== "clipboard") return "";
  }
  try {
    return (await navigator.clipboard?.readText()) ?? "";
  } catch {
    return "";
  }
}

/** Puts text on the selection; false when nothing could take it. */
export async function writeClipboardText(text: string, selection: ClipboardSelection = "clipboard"): Promise<boolean> {
  try {
    await nativeClipboard.writeText(text, selection);
    return true;
  } catch {
    if (selection !== "clipboard") return false;
  }
  try {
    if (!navigator.clipboard) return false;
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
