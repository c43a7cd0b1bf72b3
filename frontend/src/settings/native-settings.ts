// Typed wrappers of the native commands only the settings window calls.
import { invoke } from "../ipc";

/** One installed shell: `integrated` when command blocks and directory tracking work in it. */
export interface ShellInfo {
  name: string;
  path: string;
  integrated: boolean;
}

export const nativeSettings = {
  listShells: () => invoke<ShellInfo[]>("pty_list_shells"),
} as const;
