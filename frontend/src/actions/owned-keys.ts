// Keys that belong to the view in front of the user rather than to the workbench: a terminal's
// program owns its control keys, an editor its standard keys. The dispatcher leaves them to the
// focused view unless the user bound them to an action; the default table never uses them.
import { type Binding, digitOf, type KeyLike, matchesBinding } from "./binding";

/** Where the keyboard is: the view whose keys win over the workbench's defaults. */
export type KeyFocus = "terminal" | "editor" | "other";

/** The focus a key press lands in, by the element it is for. */
export function keyFocusOf(target: Element | null): KeyFocus {
  if (!target) return "other";
  if (target.closest("[data-tavro-terminal]")) return "terminal";
  if (target.closest(".cm-editor")) return "editor";
  return "other";
}

/** The keys Ctrl turns into control characters besides the letters, by the text they write. */
const CONTROL_TEXTS = new Set(["[", "]", "\\", "/", " ", "_", "@", "^"]);

/** The digits xterm turns into control characters with Ctrl (Ctrl+2 NUL … Ctrl+8 DEL). */
const CONTROL_DIGITS = new Set(["Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8"]);

/**
 * Whether a terminal's program owns this key press: Ctrl+letter, Ctrl+[ ] \ / Space (and Ctrl+_,
 * Ctrl+@, Ctrl+^, typed with Shift on many layouts), Ctrl+2…8, and any Alt chord (Escape and the
 * key) but Alt+1…9, the tab jumps of Linux terminals. Ctrl+Shift+letter stays the terminal
 * application's own, as in Linux terminals.
 */
export function isProgramKey(ev: KeyLike): boolean {
  if (ev.metaKey) return false;
  if (ev.altKey) {
    if (!ev.ctrlKey && !ev.shiftKey && digitOf(ev) !== null) return false;
    return !["Alt", "AltGraph", "Control", "Shift"].includes(ev.key);
  }
  if (!ev.ctrlKey) return false;
  if (CONTROL_TEXTS.has(ev.key)) return true;
  if (ev.code && CONTROL_DIGITS.has(ev.code)) return true;
  if (ev.shiftKey) return false;
  if (ev.code && /^Key[A-Z]$/.test(ev.code)) return true;
  return /^[a-z]$/i.test(ev.key);
}

// The editor's keymap, written as the editor writes its keys ("Mod" is ⌘ on macOS, Ctrl
// elsewhere; an upper-case letter means Shift and that letter). A test holds it to the keymap the
// editor installs.
const EDITOR_KEYS_PC = [
  "Alt-ArrowLeft", "Shift-Alt-ArrowLeft", "Alt-ArrowRight", "Shift-Alt-ArrowRight", "Alt-ArrowUp", "Shift-Alt-ArrowUp",
  "Alt-ArrowDown", "Shift-Alt-ArrowDown", "Mod-Alt-ArrowUp", "Mod-Alt-ArrowDown", "Mod-Enter", "Alt-l", "Mod-i", "Mod-[",
  "Mod-]", "Mod-Alt-\\", "Shift-Mod-k", "Shift-Mod-\\", "Mod-/", "Alt-A", "Ctrl-m", "Mod-ArrowLeft", "Shift-Mod-ArrowLeft",
  "Mod-ArrowRight", "Shift-Mod-ArrowRight", "Mod-Home", "Shift-Mod-Home", "Mod-End", "Shift-Mod-End", "Mod-a",
  "Mod-Backspace", "Mod-Delete", "Mod-f", "Mod-g", "Shift-Mod-g", "Mod-Shift-l", "Mod-Alt-g", "Mod-d", "Mod-z", "Mod-y",
  "Ctrl-Shift-z", "Mod-u", "Alt-u", "Ctrl-Shift-[", "Ctrl-Shift-]", "Ctrl-Alt-[", "Ctrl-Alt-]", "Ctrl-Space",
  "Mod-Shift-m", "Mod-s", "Mod-F12",
];
const EDITOR_KEYS_MAC = [
  "Ctrl-ArrowLeft", "Shift-Ctrl-ArrowLeft", "Ctrl-ArrowRight", "Shift-Ctrl-ArrowRight", "Alt-ArrowUp", "Shift-Alt-ArrowUp",
  "Alt-ArrowDown", "Shift-Alt-ArrowDown", "Mod-Alt-ArrowUp", "Mod-Alt-ArrowDown", "Mod-Enter", "Ctrl-l", "Mod-i", "Mod-[",
  "Mod-]", "Mod-Alt-\\", "Shift-Mod-k", "Shift-Mod-\\", "Mod-/", "Ctrl-A", "Shift-Alt-m", "Alt-ArrowLeft",
  "Shift-Alt-ArrowLeft", "Cmd-ArrowLeft", "Shift-Cmd-ArrowLeft", "Alt-ArrowRight", "Shift-Alt-ArrowRight", "Cmd-ArrowRight",
  "Shift-Cmd-ArrowRight", "Cmd-ArrowUp", "Shift-Cmd-ArrowUp", "Ctrl-ArrowUp", "Shift-Ctrl-ArrowUp", "Cmd-ArrowDown",
  "Shift-Cmd-ArrowDown", "Ctrl-ArrowDown", "Shift-Ctrl-ArrowDown", "Mod-Home", "Shift-Mod-Home", "Mod-End", "Shift-Mod-End",
  "Mod-a", "Alt-Backspace", "Alt-Delete", "Mod-Backspace", "Mod-Delete", "Ctrl-b", "Shift-Ctrl-b", "Ctrl-f", "Shift-Ctrl-f",
  "Ctrl-p", "Shift-Ctrl-p", "Ctrl-n", "Shift-Ctrl-n", "Ctrl-a", "Shift-Ctrl-a", "Ctrl-e", "Shift-Ctrl-e", "Ctrl-d", "Ctrl-h",
  "Ctrl-k", "Ctrl-Alt-h", "Ctrl-o", "Ctrl-t", "Ctrl-v", "Mod-f", "Mod-g", "Shift-Mod-g", "Mod-Shift-l", "Mod-Alt-g", "Mod-d",
  "Mod-z", "Mod-Shift-z", "Mod-u", "Mod-Shift-u", "Cmd-Alt-[", "Cmd-Alt-]", "Ctrl-Alt-[", "Ctrl-Alt-]", "Ctrl-Space",
  "Alt-`", "Alt-i", "Mod-Shift-m", "Mod-s", "Mod-F12",
];

/** Punctuation the editor binds, by place: Shift writes another character there. */
const PLACES: Readonly<Record<string, string>> = { "[": "BracketLeft", "]": "BracketRight", "\\": "Backslash", "/": "Slash", "`": "Backquote" };

/** A key as the editor writes it, as a binding of the platform. */
export function editorKeyBinding(name: string, mac: boolean): Binding {
  const parts = name.split("-");
  let key = parts.pop() ?? "";
  // "Mod-Alt-\\" splits into an empty last part only for a "-" key, which the editor never binds.
  if (key === "") key = "-";
  const b: Binding = { key: key === "Space" ? " " : key };
  for (const p of parts) {
    if (p === "Shift") b.shift = true;
    else if (p === "Alt") b.alt = true;
    else if (p === "Ctrl") b.ctrl = true;
    else if (p === "Cmd" || p === "Meta") b.meta = true;
    else if (p === "Mod") b[mac ? "meta" : "ctrl"] = true;
  }
  if (/^[A-Z]$/.test(b.key)) {
    b.key = b.key.toLowerCase();
    b.shift = true;
  }
  const code = PLACES[b.key];
  if (code) b.code = code;
  return b;
}

const EDITOR_BINDINGS = {
  pc: EDITOR_KEYS_PC.map((k) => editorKeyBinding(k, false)),
  mac: EDITOR_KEYS_MAC.map((k) => editorKeyBinding(k, true)),
};

/** The editor's own keys on the platform. */
export function editorKeys(mac: boolean): readonly Binding[] {
  return mac ? EDITOR_BINDINGS.mac : EDITOR_BINDINGS.pc;
}

export const EDITOR_KEY_NAMES = { pc: EDITOR_KEYS_PC, mac: EDITOR_KEYS_MAC } as const;

/** Whether the editor has this key press in its keymap. */
export function isEditorKey(ev: KeyLike, mac: boolean): boolean {
  return editorKeys(mac).some((b) => matchesBinding(ev, b));
}

/** Whether the focused view owns this key press before the workbench's default bindings. */
export function viewOwnsKey(ev: KeyLike, focus: KeyFocus, mac: boolean): boolean {
  if (focus === "terminal") return isProgramKey(ev);
  if (focus === "editor") return isEditorKey(ev, mac);
  return false;
}
