// Typed wrappers of the commands the editor and its language servers use. Like `native`, each
// returns the command's promise unchanged; `workspace` is read at the moment of the call.
import { type Channel, invoke } from "../ipc";
import { writeClipboardText } from "../lib/clipboard";
import { currentWorkspaceEnv } from "../lib/workspace-store";

export interface LspExitInfo {
  code: number | null;
  stderrTail: string;
  reason: string | null;
}

export interface LspSpawnOptions {
  command: string;
  args: string[];
  env: Record<string, string> | null;
  root: string;
  maxRssMb: number | null;
  onMessage: Channel<Uint8Array>;
  onExit: Channel<LspExitInfo>;
}

const ws = () => currentWorkspaceEnv();

export const nativeLsp = {
  spawn: (o: LspSpawnOptions) =>
    invoke<number>("lsp_spawn", {
      command: o.command,
      args: o.args,
      env: o.env,
      root: o.root,
      maxRssMb: o.maxRssMb,
      workspace: ws(),
      onMessage: o.onMessage,
      onExit: o.onExit,
    }),
  send: (id: number, message: string) => invoke<null>("lsp_send", { id, message }),
  kill: (id: number) => invoke<null>("lsp_kill", { id }),
  /** With a project root, its node_modules/.bin (and its parents') is searched after PATH. */
  detect: (command: string, root: string | null) => invoke<string | null>("lsp_detect", { command, root }),
  resolveRoot: (path: string, markers: string[]) => invoke<string | null>("lsp_resolve_root", { path, markers }),
  hostPid: () => invoke<number>("lsp_host_pid"),
} as const;

export const nativeEditorOpener = {
  /** Opens a web link in the user's browser. */
  openUrl: (url: string) => invoke<null>("plugin:opener|open_url", { url }),
  writeClipboard: (text: string) => writeClipboardText(text).then(() => {}),
} as const;
