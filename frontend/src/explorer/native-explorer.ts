// Typed wrappers of the file and search commands the explorer and its searches call. Like
// `native`, each passes the current workspace and returns the command's promise unchanged.
import { invoke } from "../ipc";
import type { DirEntry, GrepResult, SearchResult } from "../lib/native";
import { currentWorkspaceEnv } from "../lib/workspace-store";

const ws = () => currentWorkspaceEnv();

export const nativeExplorer = {
  readDir: (path: string, showHidden: boolean, gitDecorations: boolean) =>
    invoke<DirEntry[]>("fs_read_dir", { path, showHidden, gitDecorations, workspace: ws() }),
  watchAdd: (paths: string[]) => invoke<null>("fs_watch_add", { paths, workspace: ws() }),
  watchRemove: (paths: string[]) => invoke<null>("fs_watch_remove", { paths, workspace: ws() }),
  createFile: (path: string) => invoke<null>("fs_create_file", { path, workspace: ws() }),
  createDir: (path: string) => invoke<null>("fs_create_dir", { path, workspace: ws() }),
  rename: (from: string, to: string) => invoke<null>("fs_rename", { from, to, workspace: ws() }),
  /** Moves the item to the trash. */
  trash: (path: string) => invoke<null>("fs_delete", { path, workspace: ws() }),
  copy: (sources: string[], destDir: string) => invoke<unknown>("fs_copy", { sources, destDir, workspace: ws() }),
  canonicalize: (path: string) => invoke<string>("fs_canonicalize", { path, workspace: ws() }),
  search: (root: string, query: string, limit: number, showHidden: boolean) =>
    invoke<SearchResult>("fs_search", { root, query, limit, showHidden, workspace: ws() }),
  grepInteractive: (pattern: string, root: string, maxResults: number) =>
    invoke<GrepResult>("fs_grep_interactive", { pattern, root, maxResults, workspace: ws() }),
} as const;

export type NativeExplorer = typeof nativeExplorer;
