// What the editor's views use of the desktop (a link's opener, the clipboard), and how a language
// server's end is reported.
import { writeClipboardText } from "../lib/clipboard";
import { nativeOpener } from "../lib/native-plugins";

export interface LspExitInfo {
  code: number | null;
  stderrTail: string;
  reason: string | null;
}

export const nativeEditorOpener = {
  /** Opens a web link in the user's browser. */
  openUrl: (url: string) => nativeOpener.openUrl(url),
  writeClipboard: (text: string) => writeClipboardText(text).then(() => {}),
} as const;
