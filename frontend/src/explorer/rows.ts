// The explorer's flat list of rows, built from the tree's state, and the git colours of its
// entries.
import type { GitStatus } from "../lib/git-types";
import { type CreateKind, isWithin, joinPath, type TreeState } from "./tree";

export type GitCode = "M" | "A" | "U" | "R" | "D";

export type Row =
  | {
      kind: "entry";
      key: string;
      path: string;
      name: string;
      isDir: boolean;
      isExpanded: boolean;
      depth: number;
      gitignored: boolean;
      gitStatusCode: GitCode | null;
    }
  | { kind: "rename"; key: string; path: string; name: string; isDir: boolean; depth: number; gitignored: boolean; gitStatusCode: GitCode | null }
  | { kind: "pending"; key: string; depth: number; pendingKind: CreateKind; parentPath: string }
  | { kind: "status"; key: string; depth: number; tone: "muted" | "error"; message: string };

export type EntryRow = Extract<Row, { kind: "entry" }>;

/** Rows below the root, depth first, in each folder's entry order. */
export function buildRows(state: Pick<TreeState, "root" | "nodes" | "expanded" | "pendingCreate" | "renaming">, codeOf: (path: string) => GitCode | null): Row[] {
  const rows: Row[] = [];
  const { root, nodes, expanded, pendingCreate, renaming } = state;
  if (root === null) return rows;

  const walk = (folder: string, depth: number, ignored: boolean) => {
    const node = nodes.get(folder);
    if (node?.status !== "loaded") return;
    for (const e of node.entries) {
      const path = joinPath(folder, e.name);
      const isDir = e.kind === "dir";
      const gitignored = ignored || e.gitignored;
      const gitStatusCode = gitignored ? null : codeOf(path);
      if (renaming === path) {
        rows.push({ kind: "rename", key: `rename:${path}`, path, name: e.name, isDir, depth, gitignored, gitStatusCode });
      } else {
        rows.push({ kind: "entry", key: path, path, name: e.name, isDir, isExpanded: isDir && expanded.has(path), depth, gitignored, gitStatusCode });
      }
      if (isDir && expanded.has(path)) below(path, depth + 1, gitignored);
    }
  };

  const below = (folder: string, depth: number, ignored: boolean) => {
    if (pendingCreate?.parentPath === folder) {
      rows.push({ kind: "pending", key: `pending:${folder}`, depth, pendingKind: pendingCreate.kind, parentPath: folder });
    }
    const node = nodes.get(folder);
    if (node === undefined || node.status === "loading") {
      rows.push({ kind: "status", key: `loading:${folder}`, depth, tone: "muted", message: "Loading…" });
    } else if (node.status === "error") {
      rows.push({ kind: "status", key: `error:${folder}`, depth, tone: "error", message: node.message });
    } else {
      walk(folder, depth, ignored);
    }
  };

  // The root's own pending row and status are drawn by the panel above the list.
  walk(root, 0, false);
  return rows;
}

/** The selection once the rows changed: kept while its row is there, else cleared. */
export function keptSelection(rows: readonly Row[], selected: string | null): string | null {
  if (selected === null) return null;
  return rows.some((r) => (r.kind === "entry" || r.kind === "rename") && r.path === selected) ? selected : null;
}

// ---- git decorations ------------------------------------------------------------------------------

const PRIORITY: Record<GitCode, number> = { M: 5, U: 4, A: 3, R: 2, D: 1 };

const normalise = (p: string) => p.replace(/\\/g, "/").replace(/\/+$/, "");

/** Whether decorations apply: the repository is one of the roots, lies within one or holds one. */
export function decorationsApply(repoRoot: string, roots: readonly string[]): boolean {
  const repo = normalise(repoRoot);
  return roots.map(normalise).some((r) => r === repo || isWithin(repo, r) || isWithin(r, repo));
}

function codeOfEntry(e: GitStatus["changedFiles"][number]): GitCode {
  if (e.untracked || e.indexStatus === "U" || e.worktreeStatus === "U") return "U";
  let letter = e.unstaged ? e.worktreeStatus : e.indexStatus;
  if (letter.trim() === "") letter = e.unstaged ? e.indexStatus : e.worktreeStatus;
  switch (letter) {
    case "?":
    case "U":
      return "U";
    case "A":
      return "A";
    case "D":
      return "D";
    case "R":
    case "C":
      return "R";
    default:
      return "M";
  }
}

/** Repository-relative path → code, folders taking the strongest code of the files below them. */
export function gitCodeMap(status: GitStatus): Map<string, GitCode> {
  const map = new Map<string, GitCode>();
  for (const e of status.changedFiles) {
    const rel = normalise(e.path);
    const code = codeOfEntry(e);
    map.set(rel, code);
    for (let i = rel.lastIndexOf("/"); i > 0; i = rel.lastIndexOf("/", i - 1)) {
      const folder = rel.slice(0, i);
      const had = map.get(folder);
      if (had === undefined || PRIORITY[had] < PRIORITY[code]) map.set(folder, code);
    }
  }
  return map;
}

/**
 * The lookup the rows use: a row's path made relative to the first of the repository root, the
 * explorer root and its canonical form that holds it (the explorer may show the repository through
 * a link). Null when decorations do not apply.
 */
export function gitLookup(status: GitStatus | null, root: string | null, canonicalRoot: string | null): ((path: string) => GitCode | null) | null {
  if (!status || root === null) return null;
  const roots = [...new Set([root, ...(canonicalRoot ? [canonicalRoot] : [])].map(normalise))];
  if (!decorationsApply(status.repoRoot, roots)) return null;
  const map = gitCodeMap(status);
  const bases = [normalise(status.repoRoot), ...roots];
  return (path) => {
    const p = normalise(path);
    const base = bases.find((b) => isWithin(p, b));
    if (base === undefined || p === base) return null;
    return map.get(p.slice(base === "/" ? 1 : base.length + 1)) ?? null;
  };
}
