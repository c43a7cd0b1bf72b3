// A program's clipboard write (OSC 52), said to the user with its whole text, what does not show
// made visible. Text of more than one line is written only after the user says yes: its last
// lines could run a command the first ones hide.
import { toast } from "../lib/toast";
import { translateNow } from "../i18n";
import { osc52Visible } from "./osc";

const TEXT_CLASS = "mt-1 max-h-48 overflow-auto whitespace-pre-wrap break-all rounded bg-muted/60 p-1.5 font-mono text-xs";

const shown = (text: string) => (
  <pre data-testid="osc52-text" className={TEXT_CLASS}>
    {osc52Visible(text)}
  </pre>
);

/** Says what a program put on the clipboard. */
export function sayClipboardWrite(text: string): void {
  toast(translateNow("terminal.clipboard.copiedByProgram"), { description: shown(text) });
}

// The question waiting for an answer; a newer write replaces it (its text is not written).
let waiting: string | number | null = null;

/** Asks whether the program's text may go to the clipboard; `write` runs on the yes only. */
export function askClipboardWrite(text: string, write: () => void): void {
  if (waiting !== null) toast.dismiss(waiting);
  const id: string | number = toast(translateNow("terminal.clipboard.asksToCopy"), {
    description: shown(text),
    duration: Number.POSITIVE_INFINITY,
    action: {
      label: translateNow("terminal.clipboard.copy"),
      onClick: () => {
        if (waiting === id) waiting = null;
        write();
      },
    },
    cancel: {
      label: translateNow("terminal.clipboard.dontCopy"),
      onClick: () => {
        if (waiting === id) waiting = null;
      },
    },
    onDismiss: () => {
      if (waiting === id) waiting = null;
    },
  });
  waiting = id;
}
