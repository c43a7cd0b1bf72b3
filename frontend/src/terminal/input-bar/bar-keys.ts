// The keys of the input bar, written as the editor writes them: the bar's own keys first (history
// list, suggestion, completion, run), then readline's emacs keys as a shell user's hands know them
// from bash, zsh and fish. A key not here keeps the editor's usual meaning (arrows, Home, Delete,
// Ctrl+arrows by words, Ctrl+Z undo) or is the workbench's.

export type BarAction =
  | "historyUp"
  | "historyDown"
  | "historySearch"
  | "acceptOrRight"
  | "acceptOrEnd"
  | "escape"
  | "cancel"
  | "enter"
  | "newline"
  | "tab"
  | "interrupt"
  | "lineStart"
  | "charLeft"
  | "wordLeft"
  | "wordRight"
  | "deleteBackward"
  | "eofOrDelete"
  | "killBlankWordBackward"
  | "killWordBackward"
  | "killWordForward"
  | "killLineBackward"
  | "killLineForward"
  | "yank"
  | "transpose"
  | "undo"
  | "clearScreen"
  | "selectAll"
  | "yankLastArg"
  | "upcaseWord"
  | "downcaseWord"
  | "capitalizeWord"
  | "copy"
  | "paste"
  | "scrollPageUp"
  | "scrollPageDown";

/** [key, action], in the editor's key names. */
export const BAR_KEYS: ReadonlyArray<readonly [string, BarAction]> = [
  ["ArrowUp", "historyUp"],
  ["Ctrl-p", "historyUp"],
  ["ArrowDown", "historyDown"],
  ["Ctrl-n", "historyDown"],
  ["Ctrl-r", "historySearch"],
  ["ArrowRight", "acceptOrRight"],
  ["Ctrl-f", "acceptOrRight"],
  ["End", "acceptOrEnd"],
  ["Escape", "escape"],
  ["Ctrl-[", "escape"],
  ["Ctrl-g", "cancel"],
  ["Enter", "enter"],
  ["Ctrl-j", "enter"],
  ["Ctrl-m", "enter"],
  ["Ctrl-o", "enter"],
  ["Shift-Enter", "newline"],
  ["Tab", "tab"],
  ["Ctrl-i", "tab"],
  ["Ctrl-c", "interrupt"],
  ["Ctrl-a", "lineStart"],
  ["Ctrl-e", "acceptOrEnd"],
  ["Ctrl-b", "charLeft"],
  ["Alt-b", "wordLeft"],
  ["Alt-ArrowLeft", "wordLeft"],
  ["Alt-f", "wordRight"],
  ["Alt-ArrowRight", "wordRight"],
  ["Ctrl-h", "deleteBackward"],
  ["Ctrl-d", "eofOrDelete"],
  ["Ctrl-w", "killBlankWordBackward"],
  ["Alt-Backspace", "killWordBackward"],
  ["Ctrl-Backspace", "killWordBackward"],
  ["Alt-d", "killWordForward"],
  ["Ctrl-u", "killLineBackward"],
  ["Ctrl-k", "killLineForward"],
  ["Ctrl-y", "yank"],
  ["Ctrl-t", "transpose"],
  ["Ctrl-_", "undo"],
  ["Ctrl-/", "undo"],
  ["Ctrl-l", "clearScreen"],
  ["Ctrl-A", "selectAll"],
  ["Alt-.", "yankLastArg"],
  ["Alt-u", "upcaseWord"],
  ["Alt-l", "downcaseWord"],
  ["Alt-c", "capitalizeWord"],
  ["Ctrl-C", "copy"],
  ["Ctrl-V", "paste"],
  ["Shift-Insert", "paste"],
  ["PageUp", "scrollPageUp"],
  ["Shift-PageUp", "scrollPageUp"],
  ["PageDown", "scrollPageDown"],
  ["Shift-PageDown", "scrollPageDown"],
];
