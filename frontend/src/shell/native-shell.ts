// Typed wrappers of the commands only the main window's shell calls (the shared ones are in
// lib/native.ts).
import { invoke } from "../ipc";
import { currentWorkspaceEnv } from "../lib/workspace-store";

export const nativeShell = {
  /** The directory named on the command line; handed out once per process, null after. */
  getLaunchDir: () => invoke<string | null>("get_launch_dir"),
  /** Whether an editor holds unsaved edits: the native side then holds a logout or a polite kill. */
  setUnsavedWork: (value: boolean) => invoke<null>("set_unsaved_work", { value }),
  openSettingsWindow: (tab?: string | null) => invoke<null>("open_settings_window", { tab: tab ?? null }),
  /** The names of a folder's subfolders; reads the workspace env when called. */
  listSubdirs: (path: string, showHidden: boolean) =>
    invoke<string[]>("list_subdirs", { path, showHidden, workspace: currentWorkspaceEnv() }),
} as const;
