import type { WorkbenchTab } from "../../panes/types";

/** Last non-empty segment of a path split on '/' and '\'; "/" when there is none. */
export function lastSegment(path: string): string {
  const parts = path.split(/[\\/]/).filter((p) => p !== "");
  return parts[parts.length - 1] ?? "/";
}

/** Last two directory segments joined with '/' (the hint of terminal rows). */
export function lastTwoSegments(path: string): string {
  const parts = path.split(/[\\/]/).filter((p) => p !== "");
  return parts.length === 0 ? "/" : parts.slice(-2).join("/");
}

/** The file-name part of a path (text after the last '/' or '\'). */
export function fileName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut >= 0 ? path.slice(cut + 1) : path;
}

/** Name of the folder that holds a file, or "" at the top. */
export function parentFolderName(path: string): string {
  const parts = path.split(/[\\/]/).filter((p) => p !== "");
  return parts.length >= 2 ? (parts[parts.length - 2] ?? "") : "";
}

/** Host (with port) of a URL; the text itself when it is no URL; "preview" when empty. */
export function previewTitle(url: string): string {
  const text = url.trim();
  if (text === "") return "preview";
  try {
    const host = new URL(text).host;
    return host !== "" ? host : text;
  } catch {
    return text;
  }
}

/** Title of a new terminal at a directory: its last segment, or "shell". */
export function terminalTitleFor(cwd: string | undefined | null): string {
  return cwd ? lastSegment(cwd) : "shell";
}

export function tabLabel(tab: WorkbenchTab): string {
  if (tab.kind !== "terminal") return tab.title;
  if (tab.customTitle) return tab.customTitle;
  if (tab.cwd) return lastSegment(tab.cwd);
  return tab.title;
}

/** Hint shown beside a tab in lists: a terminal's last two folders, a file's parent folder. */
export function tabHint(tab: WorkbenchTab): string {
  if (tab.kind === "terminal") return tab.cwd ? lastTwoSegments(tab.cwd) : "";
  if (tab.kind === "editor" || tab.kind === "markdown") return parentFolderName(tab.path);
  return "";
}
