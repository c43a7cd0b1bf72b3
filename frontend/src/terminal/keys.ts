// Keys the terminal view answers itself instead of the emulator: on macOS the word and line
// motions its terminals send, Shift+Enter for agents' multi-line input, Ctrl+/ and Ctrl+2 as
// xterm's control characters, copy and paste on Ctrl+Shift (and paste on Shift+Insert, as in
// every Linux terminal).

export type KeyDecision =
  /** Let the emulator handle the key as usual. */
  | { kind: "default" }
  /** Leave the key to an input-method composition. */
  | { kind: "composition" }
  /** Do nothing (no leaf to talk to). */
  | { kind: "ignore" }
  | { kind: "send"; data: string }
  | { kind: "copy" }
  | { kind: "paste" };

export interface KeyEventLike {
  type: string;
  key: string;
  code?: string;
  keyCode?: number;
  isComposing?: boolean;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

const ESC = "\x1b";

function isLetter(ev: KeyEventLike, letter: string): boolean {
  return ev.key.toLowerCase() === letter || ev.code === `Key${letter.toUpperCase()}`;
}

/** What a key event means to a terminal slot; `mac` selects the Apple bindings. */
export function decideKey(ev: KeyEventLike, mac: boolean): KeyDecision {
  if (ev.isComposing || ev.keyCode === 229) return { kind: "composition" };
  const { altKey: alt, ctrlKey: ctrl, metaKey: meta, shiftKey: shift } = ev;

  if (mac && meta && !alt && !ctrl && (ev.key === "ArrowLeft" || ev.key === "ArrowRight")) {
    return { kind: "send", data: ev.key === "ArrowLeft" ? "\x01" : "\x05" };
  }
  // Elsewhere Alt+arrows (ESC [1;3D) and Ctrl+Backspace (^H) are the emulator's, as xterm sends them.
  if (mac && alt && !ctrl && !meta && (ev.key === "ArrowLeft" || ev.key === "ArrowRight")) {
    return { kind: "send", data: ev.key === "ArrowLeft" ? `${ESC}b` : `${ESC}f` };
  }
  if (ev.key === "Backspace") {
    if (mac && meta && !alt && !ctrl) return { kind: "send", data: "\x15" };
    if (mac && alt && !meta && !ctrl) return { kind: "send", data: "\x17" };
  }
  // Ctrl+2 is NUL in xterm (Ctrl+3…8 the emulator sends itself).
  if (!mac && ctrl && !shift && !alt && !meta && ev.code === "Digit2") return { kind: "send", data: "\x00" };
  if (ev.key === "Enter" && shift && !alt && !ctrl && !meta) return { kind: "send", data: `${ESC}\r` };
  // Ctrl+/ is the unit separator (an undo in readline and Emacs); the emulator sends nothing.
  if (ctrl && !shift && !alt && !meta && ev.key === "/") return { kind: "send", data: "\x1f" };
  if (!mac && ctrl && shift && !alt && !meta) {
    if (isLetter(ev, "c")) return { kind: "copy" };
    if (isLetter(ev, "v")) return { kind: "paste" };
  }
  if (!mac && shift && !ctrl && !alt && !meta && ev.key === "Insert") return { kind: "paste" };
  return { kind: "default" };
}

/** A status-string reply (DECRQSS answer) of the emulator, which must not reach the shell. */
export function isStatusStringReply(data: string): boolean {
  return /^\x1bP[01]\$r[^\x1b]*\x1b\\$/.test(data);
}

/** Whether a click on an address in the output opens it: with Ctrl (⌘ on macOS); a plain click selects. */
export function opensLink(ev: Pick<MouseEvent, "ctrlKey" | "metaKey" | "altKey">, mac: boolean): boolean {
  return (mac ? ev.metaKey : ev.ctrlKey) && !ev.altKey;
}
