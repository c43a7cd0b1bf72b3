// Status records as the native side builds them, from git's two letters.
import type { GitStatus, GitStatusEntry } from "../../lib/git-types";

function labelOf(x: string, y: string): string {
  if (x === "?" && y === "?") return "Untracked";
  if (x === "A") return "Added";
  const either = (c: string) => x === c || y === c;
  if (either("M")) return "Modified";
  if (either("D")) return "Deleted";
  if (either("R")) return "Renamed";
  if (either("C")) return "Copied";
  if (either("U")) return "Unmerged";
  return "Changed";
}

/** The letters git gives only unmerged paths (its "u" records). */
const UNMERGED = new Set(["UU", "AA", "DD", "AU", "UA", "DU", "UD"]);

/** An entry from "XY" as git prints it ('.' for no change) and a path. */
export function entry(xy: string, path: string, originalPath: string | null = null): GitStatusEntry {
  const x = xy[0] === "." ? " " : (xy[0] ?? " ");
  const y = xy[1] === "." ? " " : (xy[1] ?? " ");
  const untracked = x === "?" && y === "?";
  return {
    path,
    originalPath,
    indexStatus: x,
    worktreeStatus: y,
    staged: x !== " " && !untracked,
    unstaged: y !== " ",
    untracked,
    statusLabel: labelOf(x, y),
    conflicted: UNMERGED.has(`${x}${y}`),
  };
}

export function status(changedFiles: GitStatusEntry[], more: Partial<GitStatus> = {}): GitStatus {
  return {
    repoRoot: "/repo",
    branch: "main",
    upstream: null,
    ahead: 0,
    behind: 0,
    isDetached: false,
    truncated: false,
    changedFiles,
    stashCount: 0,
    ...more,
  };
}

/** The letters and flags of a list, compact for tables: "XY path [flags]". */
export function brief(files: readonly GitStatusEntry[]): string[] {
  return files.map((f) => {
    const flags = [f.staged && "staged", f.unstaged && "unstaged", f.untracked && "untracked"].filter(Boolean).join(",");
    const from = f.originalPath ? ` <- ${f.originalPath}` : "";
    return `${f.indexStatus}${f.worktreeStatus} ${f.path}${from} [${flags}] ${f.statusLabel}`;
  });
}
