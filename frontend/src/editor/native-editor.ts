// Typed wrappers of the commands the editor and its language servers use. Like `native`, each
// returns the command's promise unchanged; `workspace` is read at the moment of the call.
import { invoke } from "../ipc";
import { writeClipboardText } from "../lib/clipboard";

export interface LspExitInfo {
  code: number | null;
  stderrTail: string;
  reason: string | null;
}

export const nativeEditorOpener = {
  /** Opens a web link in the user's browser. */
  openUrl: (url: string) => invoke<null>("plugin:opener|open_url", { url }),
  writeClipboard: (text: string) => writeClipboardText(text).then(() => {}),
} as const;
