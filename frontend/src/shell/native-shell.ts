// Typed wrappers of the commands only the main window's shell calls (the shared ones are in
// lib/native.ts).
import { invoke } from "../ipc";

export const nativeShell = {
  /** Whether an editor holds unsaved edits: the native side then holds a logout or a polite kill. */
  setUnsavedWork: (value: boolean) => invoke<null>("set_unsaved_work", { value }),
  openSettingsWindow: (tab?: string | null) => invoke<null>("open_settings_window", { tab: tab ?? null }),
} as const;
