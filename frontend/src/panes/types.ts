// The main window's tabs and the pane trees of its terminal tabs.
import type { CommitFileRef } from "../lib/git-types";
import type { LeafId } from "./leaf-id";

export type { LeafId };

export type PaneDir = "row" | "col";
export type PaneEdge = "left" | "right" | "top" | "bottom";
export type PaneZone = PaneEdge | "center";

export interface PaneLeaf {
  kind: "leaf";
  /** Also the key of the pane's terminal session. */
  id: LeafId;
  cwd?: string;
  /** The shell its terminal runs: the path asked for, "" for the system's default; absent until known. */
  shell?: string;
}

export interface PaneSplit {
  kind: "split";
  id: number;
  dir: PaneDir;
  children: PaneNode[];
}

export type PaneNode = PaneLeaf | PaneSplit;

interface TabBase {
  id: number;
  /** "default" for the first space. */
  spaceId: string;
  /** Created without starting its view; cleared once the tab is first active after boot. */
  cold?: boolean;
  title: string;
  /** File tabs only: the terminal or preview tab they were opened from. */
  parentTabId?: number;
}

export interface TerminalTab extends TabBase {
  kind: "terminal";
  cwd?: string;
  paneTree: PaneNode;
  activeLeafId: LeafId;
  blocks?: boolean;
  private?: boolean;
  customTitle?: string;
}

export interface PreviewTab extends TabBase {
  kind: "preview";
  url: string;
}

export interface EditorTab extends TabBase {
  kind: "editor";
  path: string;
  dirty: boolean;
  /** Provisional: the next provisional open replaces it. */
  preview: boolean;
  overrideLanguage: string | null;
}

export interface MarkdownTab extends TabBase {
  kind: "markdown";
  path: string;
  overrideLanguage?: string | null;
}

/** What the AI dock asks to show as a diff tab: the proposed change of one file. */
export interface AiDiffSpec {
  path: string;
  originalContent: string;
  proposedContent: string;
  approvalId: string;
  isNewFile: boolean;
}

export type AiDiffStatus = "pending" | "approved" | "rejected";

export interface AiDiffTab extends TabBase {
  kind: "ai-diff";
  path: string;
  originalContent: string;
  proposedContent: string;
  approvalId: string;
  status: AiDiffStatus;
  isNewFile: boolean;
}

export interface GitDiffTab extends TabBase {
  kind: "git-diff";
  path: string;
  repoRoot: string;
  mode: string;
  originalPath: string | null;
}

export interface GitHistoryTab extends TabBase {
  kind: "git-history";
  repoRoot: string;
}

export interface GitCommitFileTab extends TabBase, CommitFileRef {
  kind: "git-commit-file";
}

export type WorkbenchTab =
  | TerminalTab
  | PreviewTab
  | EditorTab
  | MarkdownTab
  | AiDiffTab
  | GitDiffTab
  | GitHistoryTab
  | GitCommitFileTab;

export type TabKind = WorkbenchTab["kind"];
export type BarTab = TerminalTab | PreviewTab;
export type FileTab = Exclude<WorkbenchTab, BarTab>;

/** Terminal and preview tabs make up the tab bar; every other kind is a file tab. */
export function isBarTab(tab: WorkbenchTab): tab is BarTab {
  return tab.kind === "terminal" || tab.kind === "preview";
}

export function isFileTab(tab: WorkbenchTab): tab is FileTab {
  return !isBarTab(tab);
}

/** The path a file tab stands for, as stored (git tabs may hold it relative to their repository). */
export function tabPath(tab: WorkbenchTab): string | null {
  switch (tab.kind) {
    case "editor":
    case "markdown":
    case "ai-diff":
    case "git-diff":
    case "git-commit-file":
      return tab.path;
    default:
      return null;
  }
}

export const MAX_PANES = 4;
export const DEFAULT_SPACE_ID = "default";
