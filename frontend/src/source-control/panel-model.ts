// What the source-control panel shows, as plain functions of the status: the entries of both
// sides, one row per file with its check state, the optimistic edits of stage, unstage and
// discard, and which texts and states the header and the primary button take.
import type { GitRepoInfo, GitStatus, GitStatusEntry } from "../lib/git-types";

/** "+" is the staged side (index against HEAD), "-" the unstaged side (files against the index). */
export type DiffMode = "+" | "-";
export type CheckState = "checked" | "unchecked" | "indeterminate";

export interface PanelEntry {
  key: string;
  path: string;
  mode: DiffMode;
  indexStatus: string;
  worktreeStatus: string;
  statusLabel: string;
  statusCode: string;
  originalPath: string | null;
  untracked: boolean;
  conflicted: boolean;
}

export interface FileRow {
  key: string;
  path: string;
  originalPath: string | null;
  statusCode: string;
  statusLabel: string;
  checkState: CheckState;
  staged: boolean;
  unstaged: boolean;
  untracked: boolean;
  /** An unmerged path; `statusCode` is then "!" and the letters say which kind. */
  conflicted: boolean;
  indexStatus: string;
  worktreeStatus: string;
}

const BLANK = " ";
const isBlank = (letter: string) => letter.trim() === "";

const CODE_OF_LETTER: Record<string, string> = { "?": "U", A: "A", M: "M", D: "D", R: "R", C: "R", U: "U", "": "M" };

/** The code of a conflict, on either side: its letters would read as untracked or added. */
export const CONFLICT_CODE = "!";

/** The one-letter code of one side of an entry: U, A, M, D, R, "!" or git's own letter. */
export function statusCodeOf(entry: GitStatusEntry, mode: DiffMode): string {
  if (entry.conflicted) return CONFLICT_CODE;
  if (mode === "-" && entry.untracked) return "U";
  const own = mode === "+" ? entry.indexStatus : entry.worktreeStatus;
  const other = mode === "+" ? entry.worktreeStatus : entry.indexStatus;
  const letter = (isBlank(own) ? other : own).trim().toUpperCase();
  return CODE_OF_LETTER[letter] ?? letter;
}

function entryOf(e: GitStatusEntry, mode: DiffMode): PanelEntry {
  return {
    key: `${mode}:${e.path}`,
    path: e.path,
    mode,
    indexStatus: e.indexStatus,
    worktreeStatus: e.worktreeStatus,
    statusLabel: e.statusLabel,
    statusCode: statusCodeOf(e, mode),
    originalPath: e.originalPath,
    untracked: e.untracked,
    conflicted: e.conflicted === true,
  };
}

export interface EntryGroups {
  staged: PanelEntry[];
  unstaged: PanelEntry[];
}

/**
 * The staged and unstaged sides. A conflict is on the unstaged side only: what the index holds
 * for it is git's record of the conflict, nothing that a commit would take.
 */
export function entryGroups(files: readonly GitStatusEntry[]): EntryGroups {
  return {
    staged: files.filter((f) => f.staged && !f.conflicted).map((f) => entryOf(f, "+")),
    unstaged: files.filter((f) => f.unstaged).map((f) => entryOf(f, "-")),
  };
}

/** One row per distinct path; the first entry of a path wins. */
export function fileRows(files: readonly GitStatusEntry[]): FileRow[] {
  const seen = new Set<string>();
  const rows: FileRow[] = [];
  for (const f of files) {
    if (seen.has(f.path)) continue;
    seen.add(f.path);
    const conflicted = f.conflicted === true;
    const staged = f.staged && !conflicted;
    const checkState: CheckState = staged && f.unstaged ? "indeterminate" : staged ? "checked" : "unchecked";
    rows.push({
      key: f.path,
      path: f.path,
      originalPath: f.originalPath,
      statusCode: statusCodeOf(f, f.unstaged ? "-" : "+"),
      statusLabel: f.statusLabel,
      checkState,
      staged,
      unstaged: f.unstaged,
      untracked: f.untracked,
      conflicted,
      indexStatus: f.indexStatus,
      worktreeStatus: f.worktreeStatus,
    });
  }
  return rows;
}

/** How many files still hold an unresolved conflict. */
export function conflictCount(files: readonly GitStatusEntry[] | null | undefined): number {
  return (files ?? []).filter((f) => f.conflicted).length;
}

const CONFLICT_KINDS: Record<string, string> = {
  UU: "bothModified",
  AA: "bothAdded",
  DD: "bothDeleted",
  AU: "addedByUs",
  UA: "addedByThem",
  DU: "deletedByUs",
  UD: "deletedByThem",
};

/** The tooltip key of a row: what kind of conflict, or what kind of change. */
export function rowHelpKey(row: Pick<FileRow, "statusCode" | "conflicted" | "indexStatus" | "worktreeStatus">): string {
  if (row.conflicted) return `help.status.conflict.${CONFLICT_KINDS[`${row.indexStatus}${row.worktreeStatus}`] ?? "bothModified"}`;
  const code = row.statusCode;
  if (code === "A" || code === "U") return "help.status.new";
  if (code === "D") return "help.status.deleted";
  if (code === "R") return "help.status.renamed";
  return "help.status.modified";
}

export function headerCheckState(rows: readonly FileRow[]): CheckState {
  if (rows.length === 0) return "unchecked";
  if (rows.every((r) => r.checkState === "checked")) return "checked";
  return rows.some((r) => r.staged) ? "indeterminate" : "unchecked";
}

// ---- optimistic edits of the list ------------------------------------------------------------

export function optimisticStage(files: readonly GitStatusEntry[], paths: ReadonlySet<string>): GitStatusEntry[] {
  return files.map((f) => {
    if (!paths.has(f.path)) return f;
    // Staging a conflict marks it resolved as the file now reads.
    if (f.conflicted) {
      return { ...f, indexStatus: "M", worktreeStatus: BLANK, staged: true, unstaged: false, untracked: false, conflicted: false, statusLabel: "Modified" };
    }
    if (f.staged && !f.unstaged) return f;
    return {
      ...f,
      indexStatus: isBlank(f.worktreeStatus) ? f.indexStatus : f.worktreeStatus,
      worktreeStatus: BLANK,
      staged: true,
      unstaged: false,
      untracked: false,
    };
  });
}

export function optimisticUnstage(files: readonly GitStatusEntry[], paths: ReadonlySet<string>): GitStatusEntry[] {
  const out: GitStatusEntry[] = [];
  for (const f of files) {
    if (!paths.has(f.path) || (f.unstaged && !f.staged)) {
      out.push(f);
      continue;
    }
    const letter = isBlank(f.indexStatus) ? f.worktreeStatus : f.indexStatus;
    const unstagedOnly = { staged: false, unstaged: true, indexStatus: BLANK, originalPath: null };
    if (letter.trim() === "R" && f.originalPath) {
      out.push({ ...f, ...unstagedOnly, path: f.originalPath, worktreeStatus: "D", untracked: false, statusLabel: "Deleted" });
      out.push({ ...f, ...unstagedOnly, worktreeStatus: "?", untracked: true, statusLabel: "Untracked" });
      continue;
    }
    const added = letter.trim() === "A";
    out.push({ ...f, ...unstagedOnly, worktreeStatus: added ? "?" : letter, untracked: added });
  }
  return out;
}

export function optimisticDiscard(files: readonly GitStatusEntry[], paths: ReadonlySet<string>): GitStatusEntry[] {
  const out: GitStatusEntry[] = [];
  for (const f of files) {
    if (!paths.has(f.path)) out.push(f);
    else if (f.staged) out.push({ ...f, worktreeStatus: BLANK, unstaged: false, untracked: false });
  }
  return out;
}

/** A status with the list replaced, or the same status when the list did not change. */
export function withFiles(status: GitStatus, files: GitStatusEntry[]): GitStatus {
  const same = files.length === status.changedFiles.length && files.every((f, i) => f === status.changedFiles[i]);
  return same ? status : { ...status, changedFiles: files };
}

// ---- texts ------------------------------------------------------------------------------------

/** A translation key under "sourceControl." with its placeholders. */
export interface Text {
  key: string;
  params?: Record<string, string | number>;
}

/** Keys that have a plain-language variant (the key with "Plain" appended). */
export const PLAIN_KEYS: ReadonlySet<string> = new Set([
  "help.staged",
  "header.pull",
  "header.pulling",
  "commit.placeholder",
  "commit.action",
  "commit.working",
  "commit.withShortcut",
  "commit.stageToEnable",
  "commit.enterMessage",
  "push.action",
  "push.actionCount",
  "push.upToDate",
  "push.working",
  "staged.none",
  "staged.one",
  "staged.many",
  "list.changes",
  "clean.title",
  "clean.body",
]);

/** The full key of a panel text, in its plain variant when plain language is on and one exists. */
export function textKey(key: string, plain: boolean): string {
  return `sourceControl.${key}${plain && PLAIN_KEYS.has(key) ? "Plain" : ""}`;
}

/**
 * What the list leaves out when git's listing passed the output cap: "showing N of M changes",
 * or "showing the first N changes" when M is not known. Null when the list is whole.
 */
export function truncationText(status: GitStatus | null): Text | null {
  if (!status?.truncated) return null;
  const shown = status.changedFiles.length;
  const total = status.totalChanges;
  if (typeof total === "number" && total > shown) return { key: "list.truncated", params: { shown, total } };
  return { key: "list.truncatedFirst", params: { shown } };
}

// ---- busy state, header buttons, primary button -----------------------------------------------

export type RemoteAction = "fetch" | "pull" | "push";

/** What the buttons need to know of the repository and of what is running. */
export interface ButtonInputs {
  status: GitStatus | null;
  upstream: string | null;
  ahead: number;
  behind: number;
  /** The panel's busy key, else the remote action that runs; null when idle. */
  actionBusy: string | null;
}

export interface ButtonState {
  enabled: boolean;
  label: Text;
}

export function fetchButton(i: ButtonInputs): ButtonState {
  return {
    enabled: i.upstream !== null && i.actionBusy === null,
    label: { key: i.actionBusy === "fetch" ? "header.fetching" : "header.fetch" },
  };
}

export function pullButton(i: ButtonInputs): ButtonState {
  const diverged = i.ahead > 0 && i.behind > 0;
  const enabled = i.upstream !== null && i.behind > 0 && !diverged && i.actionBusy === null;
  let label: Text;
  if (i.actionBusy === "pull") label = { key: "header.pulling" };
  else if (diverged) label = { key: "header.pullDiverged" };
  else if (i.upstream !== null && i.behind === 0) label = { key: "header.pullUpToDate" };
  else if (i.upstream !== null) label = { key: "header.pull", params: { count: i.behind } };
  else label = { key: "header.pullNoUpstream" };
  return { enabled, label };
}

export interface PrimaryInputs extends ButtonInputs {
  stagedCount: number;
  /** Files that still hold a conflict. */
  conflicts?: number;
  message: string;
  /** "Ctrl+Enter", or "⌘↩" on a Mac. */
  shortcut: string;
}

export interface PrimaryButton {
  action: "commit" | "push" | null;
  enabled: boolean;
  label: Text;
  /** Two lines: what the button is for, then why it does what it does (or nothing). */
  tooltip: [Text, Text];
}

/** Why a commit cannot start now, or null when it can. */
export function commitBlock(i: Pick<PrimaryInputs, "actionBusy" | "stagedCount" | "message" | "conflicts">): Text | null {
  if (i.actionBusy !== null) return { key: "commit.waitForGit" };
  // git refuses a commit while a path is unmerged.
  if ((i.conflicts ?? 0) > 0) return { key: "commit.resolveConflicts" };
  if (i.stagedCount === 0) return { key: "commit.stageToEnable" };
  if (i.message.trim() === "") return { key: "commit.enterMessage" };
  return null;
}

export function canPush(i: ButtonInputs): boolean {
  return i.upstream !== null && i.behind === 0 && i.ahead > 0;
}

export function pushHint(i: ButtonInputs): Text {
  if (i.actionBusy !== null) return { key: "commit.waitForGit" };
  if (i.status === null) return { key: "push.unavailable" };
  if (i.upstream === null) return { key: "push.noUpstreamHint" };
  if (i.behind > 0) return { key: "push.pullFirst" };
  if (i.ahead === 0) return { key: "push.nothingToPush", params: { upstream: i.upstream } };
  return { key: "push.pushesTo", params: { upstream: i.upstream } };
}

export function primaryButton(i: PrimaryInputs): PrimaryButton {
  const block = commitBlock(i);
  const action = block === null ? "commit" : canPush(i) ? "push" : null;
  let label: Text;
  if (i.actionBusy === "commit") label = { key: "commit.working" };
  else if (i.actionBusy === "push") label = { key: "push.working" };
  else if (action === "commit") label = { key: "commit.action" };
  else if (action === "push") label = { key: "push.actionCount", params: { count: i.ahead } };
  else if (i.upstream !== null && i.ahead === 0 && i.behind === 0) label = { key: "push.upToDate" };
  else label = { key: "commit.action" };
  let reason: Text;
  if (action === "commit") reason = { key: "commit.withShortcut", params: { shortcut: i.shortcut } };
  else if (action === "push") reason = pushHint(i);
  else reason = block ?? pushHint(i);
  return {
    action,
    enabled: i.actionBusy === null && action !== null,
    label,
    tooltip: [{ key: action === "push" ? "help.push" : "help.commit" }, reason],
  };
}

export function stagedCountText(count: number): Text {
  if (count === 0) return { key: "staged.none" };
  if (count === 1) return { key: "staged.one" };
  return { key: "staged.many", params: { count } };
}

// ---- panel state and selection ----------------------------------------------------------------

export type PanelState = "closed" | "loading" | "no-repo" | "error" | "ready";

export interface HookView {
  repo: GitRepoInfo | null;
  status: GitStatus | null;
  hasRepo: boolean;
  isLoading: boolean;
  localError: string | null;
}

export interface PanelView {
  panelState: PanelState;
  repo: GitRepoInfo | null;
  status: GitStatus | null;
}

/** The panel's state after a change of the hook's; `prev` is the panel's own copy. */
export function nextPanelView(open: boolean, hook: HookView, prev: PanelView): PanelView {
  if (!open) return { ...prev, panelState: "closed" };
  if (hook.isLoading && !hook.repo && !hook.status) return { ...prev, panelState: "loading" };
  if (hook.localError !== null && !hook.status) return { panelState: "error", repo: null, status: null };
  if (!hook.hasRepo) return { panelState: "no-repo", repo: null, status: null };
  if (!hook.repo || !hook.status) return hook.isLoading ? { ...prev, panelState: "loading" } : prev;
  return { panelState: "ready", repo: hook.repo, status: hook.status };
}

export interface Selection {
  path: string;
  mode: DiffMode;
}

/** A selection follows its file to the other side when its own side has no changes left. */
export function checkSelection(sel: Selection | null, files: readonly GitStatusEntry[] | null): Selection | null {
  if (!sel) return null;
  const of = (files ?? []).filter((f) => f.path === sel.path);
  const has = (mode: DiffMode) => of.some((f) => (mode === "+" ? f.staged : f.unstaged));
  if (has(sel.mode)) return sel;
  const other: DiffMode = sel.mode === "+" ? "-" : "+";
  return has(other) ? { path: sel.path, mode: other } : null;
}

// ---- paths -----------------------------------------------------------------------------------

/**
 * The repository root and the path joined with "/". Both already use '/' separators; a '\\' is
 * part of a file name here and stays.
 */
export function absolutePath(root: string, path: string): string {
  return root.endsWith("/") ? root + path : `${root}/${path}`;
}

/** Whether `path` is `root` or lies under it. */
export function isUnder(path: string, root: string): boolean {
  return path === root || path.startsWith(root.endsWith("/") ? root : `${root}/`);
}

export function baseName(path: string): string {
  const cut = path.lastIndexOf("/");
  return cut >= 0 ? path.slice(cut + 1) : path;
}

export function folderPart(path: string): string {
  const cut = path.lastIndexOf("/");
  return cut > 0 ? path.slice(0, cut) : "";
}
