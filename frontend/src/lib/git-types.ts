// The records the source-control commands answer with, as they cross the wire.

export interface GitStatusEntry {
  /** Relative to the repository top, '/' separators. */
  path: string;
  /** The path before a rename or copy. */
  originalPath: string | null;
  /** git's index letter X; a blank for "no change". */
  indexStatus: string;
  /** git's work-tree letter Y; a blank for "no change". */
  worktreeStatus: string;
  staged: boolean;
  unstaged: boolean;
  untracked: boolean;
  statusLabel: string;
  /** An unmerged path: a conflict git could not settle. Its letters tell which kind. */
  conflicted?: boolean;
}

/** A merge that stopped before its commit, with both sides named. */
export interface GitMergeState {
  /** The current branch, or HEAD's short hash when detached. */
  ours: string;
  /** The branch, tag or commit being merged in, as it was given to git. */
  theirs: string;
  theirsCommit: string;
}

export interface GitStatus {
  repoRoot: string;
  /** "(detached)" for a detached HEAD. */
  branch: string;
  upstream: string | null;
  ahead: number;
  behind: number;
  isDetached: boolean;
  /** The listing was cut short: the list may be incomplete. */
  truncated: boolean;
  /** Entries git listed, those cut off included; null when unknown. */
  totalChanges?: number | null;
  changedFiles: GitStatusEntry[];
  stashCount: number;
  /** The merge in progress; null (or absent) when none is. */
  merge?: GitMergeState | null;
}

export interface GitRepoInfo {
  repoRoot: string;
  branch: string;
  upstream: string | null;
  isDetached: boolean;
}

export interface GitPanelSnapshot {
  repo: GitRepoInfo | null;
  status: GitStatus | null;
}

/** Both sides of one changed file, and git's own patch for when they cannot be shown. */
export interface GitDiffContent {
  originalContent: string;
  modifiedContent: string;
  isBinary: boolean;
  fallbackPatch: string;
  truncated: boolean;
}

export interface GitDiffText {
  diffText: string;
  truncated: boolean;
}

export interface GitImage {
  mediaType: string;
  base64: string;
  size: number;
}

export interface GitCommitSummary {
  sha: string;
  shortSha: string;
  author: string;
  authorEmail: string;
  timestampSecs: number;
  parents: string[];
  subject: string;
  filesChanged: number;
  insertions: number;
  deletions: number;
}

export interface GitCommitFile {
  path: string;
  originalPath: string | null;
  status: string;
  statusLabel: string;
  added: number;
  removed: number;
  isBinary: boolean;
}

export interface GitBranch {
  name: string;
  kind: "local" | "worktree" | "remote";
  worktreePath: string | null;
  isHead: boolean;
  isDetached: boolean;
}

export interface GitCommitResult {
  commitSha: string;
  summary: string;
}

export interface GitPushResult {
  remote: string | null;
  branch: string;
  pushed: boolean;
}

export interface GitDiscardEntry {
  path: string;
  untracked: boolean;
}

/** One file as one commit changed it: what a diff of that file at that commit needs. */
export interface CommitFileRef {
  repoRoot: string;
  sha: string;
  shortSha: string;
  subject: string;
  path: string;
  originalPath: string | null;
}
