// Typed wrappers of the commands the editor and its language servers use. Like `native`, each
// returns the command's promise unchanged; `workspace` is read at the moment of the call.
import { invoke } from "../ipc";
import { writeClipboardText } from "../lib/clipboard";
import { native } from "../lib/native";
import { currentWorkspaceEnv } from "../lib/workspace-store";

export interface LspExitInfo {
  code: number | null;
  stderrTail: string;
  reason: string | null;
}

const ws = () => currentWorkspaceEnv();

export const nativeEditorFiles = {
  /** A save from the editor: the write announcement carries the source "editor". */
  writeFromEditor: (path: string, content: string) =>
    invoke<null>("fs_write_file", { path, content, workspace: ws(), source: "editor" }),
  /** A write on the editor's behalf that open editors of the file should take up (rename). */
  writeTagged: (path: string, content: string, source: string) =>
    invoke<null>("fs_write_file", { path, content, workspace: ws(), source }),
  watchAdd: native.watchAdd,
  watchRemove: native.watchRemove,
} as const;

export const nativeEditorOpener = {
  /** Opens a web link in the user's browser. */
  openUrl: (url: string) => invoke<null>("plugin:opener|open_url", { url }),
  writeClipboard: (text: string) => writeClipboardText(text).then(() => {}),
} as const;
