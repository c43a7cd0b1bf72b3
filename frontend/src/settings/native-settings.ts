// Typed wrappers of the native commands only the settings window calls.
import { invoke } from "../ipc";

/** One installed shell: `integrated` when command blocks and directory tracking work in it. */
export interface ShellInfo {
  name: string;
  path: string;
  integrated: boolean;
}

export type HookAgent = "claude" | "codex" | "gemini";

export const nativeSettings = {
  listShells: () => invoke<ShellInfo[]>("pty_list_shells"),
  /** Whether the agent's attention hooks are installed in its settings file. */
  agentHooksStatus: (agent: HookAgent) => invoke<boolean>("agent_hooks_status", { agent }),
  agentEnableHooks: (agent: HookAgent) => invoke<null>("agent_enable_hooks", { agent }),
  agentDisableHooks: (agent: HookAgent) => invoke<null>("agent_disable_hooks", { agent }),
} as const;
