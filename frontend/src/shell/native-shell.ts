// Typed wrappers of the commands only the main window's shell calls (the shared ones are in
// lib/native.ts).
import { invoke } from "../ipc";
import { currentWorkspaceEnv } from "../lib/workspace-store";

export const nativeShell = {
  /** The names of a folder's subfolders; reads the workspace env when called. */
  listSubdirs: (path: string, showHidden: boolean) =>
    invoke<string[]>("list_subdirs", { path, showHidden, workspace: currentWorkspaceEnv() }),
} as const;
