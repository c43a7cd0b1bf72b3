// Typed wrappers of the file and search commands only the explorer and its searches call (the
// shared ones are in `native`). Each passes the current workspace and returns the promise unchanged.
import { invoke } from "../ipc";
import type { DirEntry, GrepResult, SearchResult } from "../lib/native";
import { currentWorkspaceEnv } from "../lib/workspace-store";

const ws = () => currentWorkspaceEnv();

export const nativeExplorer = {
  readDir: (path: string, showHidden: boolean, gitDecorations: boolean) =>
    invoke<DirEntry[]>("fs_read_dir", { path, showHidden, gitDecorations, workspace: ws() }),
  rename: (from: string, to: string) => invoke<null>("fs_rename", { from, to, workspace: ws() }),
  /** Moves the item to the trash. */
  trash: (path: string) => invoke<null>("fs_delete", { path, workspace: ws() }),
  copy: (sources: string[], destDir: string) => invoke<unknown>("fs_copy", { sources, destDir, workspace: ws() }),
  search: (root: string, query: string, limit: number, showHidden: boolean) =>
    invoke<SearchResult>("fs_search", { root, query, limit, showHidden, workspace: ws() }),
  /** Has the native side read the tree `search` ranks, so that the first keystroke finds it ready. */
  prepareSearch: (root: string, showHidden: boolean) => invoke<null>("fs_search_prepare", { root, showHidden, workspace: ws() }),
  grepInteractive: (pattern: string, root: string, maxResults: number) =>
    invoke<GrepResult>("fs_grep_interactive", { pattern, root, maxResults, workspace: ws() }),
} as const;
