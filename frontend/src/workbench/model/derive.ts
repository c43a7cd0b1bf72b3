// Values the window derives from the tab list: file-tab groups, the explorer root and the
// directory for a new terminal.
import { findLeaf } from "../../panes/pane-tree";
import { isBarTab, isFileTab, type FileTab, type WorkbenchTab } from "../../panes/types";

/**
 * The tab a space's bar highlights: the active tab when it is a bar tab; else the active file
 * tab's parent when that is a bar tab of the space; else the space's first bar tab.
 */
export function currentWorkbenchTabId(tabs: readonly WorkbenchTab[], activeId: number, spaceId: string): number {
  const active = tabs.find((t) => t.id === activeId);
  if (active && isBarTab(active) && active.spaceId === spaceId) return active.id;
  if (active && isFileTab(active) && active.parentTabId !== undefined) {
    const parent = tabs.find((t) => t.id === active.parentTabId);
    if (parent && isBarTab(parent) && parent.spaceId === spaceId) return parent.id;
  }
  return tabs.find((t) => isBarTab(t) && t.spaceId === spaceId)?.id ?? activeId;
}

/** The file tabs shown with the current workbench tab of a space, in list order. */
export function fileTabsOfGroup(tabs: readonly WorkbenchTab[], activeId: number, spaceId: string): FileTab[] {
  const current = currentWorkbenchTabId(tabs, activeId, spaceId);
  return tabs.filter(
    (t): t is FileTab =>
      isFileTab(t) && t.spaceId === spaceId && (t.parentTabId === undefined || t.parentTabId === current),
  );
}

/** Folder of a file path ('\' read as '/'); null when the file lies at the top. */
export function folderOf(path: string): string | null {
  const p = path.replace(/\\/g, "/");
  const cut = p.lastIndexOf("/");
  return cut > 0 ? p.slice(0, cut) : null;
}

export interface RootInputs {
  tabs: readonly WorkbenchTab[];
  activeId: number;
  /** The `cwd` of the last terminal tab that was active with one. */
  lastTerminalCwd: string | null;
  startDir: string | null;
  homeDir: string | null;
}

export function explorerRoot(i: RootInputs): string | null {
  const active = i.tabs.find((t) => t.id === i.activeId);
  if (active?.kind === "terminal" && active.cwd) return active.cwd;
  if (i.lastTerminalCwd) return i.lastTerminalCwd;
  for (const t of i.tabs) if (t.kind === "terminal" && t.cwd) return t.cwd;
  if (active && (active.kind === "editor" || active.kind === "markdown" || active.kind === "ai-diff")) {
    const folder = folderOf(active.path);
    if (folder) return folder;
  }
  return i.startDir ?? i.homeDir ?? null;
}

const isGitTab = (t: WorkbenchTab) => t.kind === "git-diff" || t.kind === "git-history" || t.kind === "git-commit-file";

/**
 * The folder the window's source-control state follows. While a git tab is open or the sidebar
 * shows source control it is the active tab's folder (a terminal's active pane, an open file's
 * folder, a git tab's repository), else the explorer root.
 */
export function sourceControlPath(i: RootInputs & { sidebarOnSourceControl: boolean }): string | null {
  const root = explorerRoot(i);
  if (!i.sidebarOnSourceControl && !i.tabs.some(isGitTab)) return root;
  const active = i.tabs.find((t) => t.id === i.activeId);
  switch (active?.kind) {
    case "terminal":
      return findLeaf(active.paneTree, active.activeLeafId)?.cwd ?? root;
    case "editor":
    case "markdown":
    case "ai-diff":
      return folderOf(active.path) ?? root;
    case "git-diff":
    case "git-history":
    case "git-commit-file":
      return active.repoRoot;
    default:
      return root;
  }
}

export function newTerminalDir(i: RootInputs): string | null {
  const active = i.tabs.find((t) => t.id === i.activeId);
  if (active?.kind === "terminal" && active.cwd) return active.cwd;
  return i.lastTerminalCwd ?? i.startDir ?? i.homeDir ?? null;
}

/** Whether a path names a Markdown file. */
export function isMarkdownFile(path: string): boolean {
  return /\.(md|markdown|mdx)$/i.test(path);
}
