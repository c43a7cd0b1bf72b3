// Key bindings: how a key event matches one, how one is written in labels, and how a pressed
// combination becomes one. Pure functions; the action table and the dispatcher build on them.

/**
 * A key combination. `key` is the key as the browser reports it (letters in lower case), compared
 * without regard to case. `code`, when present, names the physical key instead: the bracket and
 * digit keys carry it, because their text (and whether it needs Shift or AltGr) depends on the
 * keyboard layout while their place does not.
 */
export interface Binding {
  key: string;
  code?: string;
  ctrl?: boolean;
  shift?: boolean;
  alt?: boolean;
  meta?: boolean;
}

/** The part of a KeyboardEvent the matching reads. */
export interface KeyLike {
  key: string;
  code?: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  repeat?: boolean;
}

/** The text of a physical key on a US keyboard, for keys whose text moves between layouts. */
const CODE_TEXT: Readonly<Record<string, string>> = {
  BracketLeft: "[",
  BracketRight: "]",
  Minus: "-",
  Equal: "=",
  Comma: ",",
  Period: ".",
  Slash: "/",
  Semicolon: ";",
  Quote: "'",
  Backquote: "`",
  Backslash: "\\",
  Digit0: "0",
  Digit1: "1",
  Digit2: "2",
  Digit3: "3",
  Digit4: "4",
  Digit5: "5",
  Digit6: "6",
  Digit7: "7",
  Digit8: "8",
  Digit9: "9",
};

const MODIFIER_KEYS = new Set(["Control", "Shift", "Alt", "AltGraph", "Meta", "OS", "Super", "Hyper", "CapsLock", "Fn"]);

/** Whether the key text is plain ASCII (every Latin layout reports letters that way). */
function isAsciiText(key: string): boolean {
  return key.length === 1 && key.charCodeAt(0) < 0x80;
}

/**
 * The key an event names, as a binding stores it. A layout that writes letters in another script
 * (Cyrillic, Greek...) still holds the Latin letter keys at their places: there the physical key
 * stands for the letter, so Ctrl+T is Ctrl+T on a Russian keyboard too.
 */
function eventKeys(ev: KeyLike): string[] {
  const keys = [ev.key.toLowerCase()];
  if (!isAsciiText(ev.key) && ev.key.length === 1 && ev.code) {
    const letter = /^Key([A-Z])$/.exec(ev.code);
    if (letter?.[1]) keys.push(letter[1].toLowerCase());
    const digit = /^Digit([0-9])$/.exec(ev.code);
    if (digit?.[1]) keys.push(digit[1]);
  }
  return keys;
}

function sameModifiers(ev: KeyLike, b: Binding): boolean {
  return ev.ctrlKey === (b.ctrl === true) && ev.shiftKey === (b.shift === true) && ev.altKey === (b.alt === true) && ev.metaKey === (b.meta === true);
}

/** Whether a key event is this binding: the same key (or physical key) and exactly its modifiers. */
export function matchesBinding(ev: KeyLike, b: Binding): boolean {
  if (!sameModifiers(ev, b)) return false;
  if (b.code !== undefined) return ev.code === b.code;
  return eventKeys(ev).includes(b.key.toLowerCase());
}

/** The digit 1 to 9 an event names (by its text, else by its physical key), or null. */
export function digitOf(ev: KeyLike): number | null {
  if (/^[1-9]$/.test(ev.key)) return Number(ev.key);
  const m = ev.code ? /^Digit([1-9])$/.exec(ev.code) : null;
  return m?.[1] ? Number(m[1]) : null;
}

/** The "any digit 1 to 9" binding of jumping to a tab: the modifiers must match exactly. */
export function matchesDigitBinding(ev: KeyLike, b: Binding): boolean {
  return sameModifiers(ev, b) && digitOf(ev) !== null;
}

// ---- labels -----------------------------------------------------------------------------------

const KEY_NAMES: Readonly<Record<string, string>> = {
  " ": "Space",
  ArrowUp: "↑",
  ArrowDown: "↓",
  ArrowLeft: "←",
  ArrowRight: "→",
};

/** How the key of a binding is written: Space, arrows, one character in upper case, names as they are. */
export function keyLabel(key: string): string {
  const named = KEY_NAMES[key];
  if (named !== undefined) return named;
  return key.length === 1 ? key.toUpperCase() : key;
}

/** The parts of a binding's label: the modifiers in the platform's order and style, then the key. */
export function bindingParts(b: Binding, mac: boolean): string[] {
  const parts: string[] = [];
  if (mac) {
    if (b.ctrl) parts.push("⌃");
    if (b.alt) parts.push("⌥");
    if (b.shift) parts.push("⇧");
    if (b.meta) parts.push("⌘");
  } else {
    if (b.ctrl) parts.push("Ctrl");
    if (b.alt) parts.push("Alt");
    if (b.shift) parts.push("Shift");
    if (b.meta) parts.push("Win");
  }
  parts.push(keyLabel(b.code !== undefined ? (CODE_TEXT[b.code] ?? b.key) : b.key));
  return parts;
}

/** A binding in one line: parts joined by blanks (palette, menus) or by the platform's joiner. */
export function bindingLabel(b: Binding, mac: boolean, style: "blank" | "joined" = "blank"): string {
  const parts = bindingParts(b, mac);
  if (style === "blank") return parts.join(" ");
  return parts.join(mac ? "" : "+");
}

// ---- reading and recording ----------------------------------------------------------------------

/** Whether two bindings name the same combination. */
export function sameBinding(a: Binding, b: Binding): boolean {
  return (
    (a.code ?? null) === (b.code ?? null) &&
    (a.code !== undefined || a.key.toLowerCase() === b.key.toLowerCase()) &&
    (a.ctrl === true) === (b.ctrl === true) &&
    (a.shift === true) === (b.shift === true) &&
    (a.alt === true) === (b.alt === true) &&
    (a.meta === true) === (b.meta === true)
  );
}

/**
 * The binding a pressed combination makes, for the user's own bindings; null while only
 * modifiers are down. Keys whose text depends on the layout are kept by their place.
 */
export function bindingFromEvent(ev: KeyLike): Binding | null {
  if (MODIFIER_KEYS.has(ev.key) || ev.key === "Dead" || ev.key === "Unidentified" || ev.key === "") return null;
  const byPlace = ev.code !== undefined ? CODE_TEXT[ev.code] : undefined;
  const b: Binding =
    byPlace !== undefined && ev.code !== undefined
      ? { key: byPlace, code: ev.code }
      : { key: ev.key.length === 1 ? eventKeys(ev).at(-1) ?? ev.key.toLowerCase() : ev.key };
  if (ev.ctrlKey) b.ctrl = true;
  if (ev.shiftKey) b.shift = true;
  if (ev.altKey) b.alt = true;
  if (ev.metaKey) b.meta = true;
  return b;
}

/** Whether a recorded binding is one a user may keep: a bare letter or digit would eat typing. */
export function isUsableBinding(b: Binding): boolean {
  const modified = b.ctrl === true || b.alt === true || b.meta === true;
  if (modified) return true;
  // Function keys and the like work alone; printable keys, Tab, Enter and Escape do not.
  return /^F([1-9]|1[0-9]|2[0-4])$/.test(b.key);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A stored binding list (hand-edited files hold anything): the well-formed entries, or null. */
export function readBindingList(value: unknown): Binding[] | null {
  if (!Array.isArray(value)) return null;
  const out: Binding[] = [];
  for (const item of value) {
    if (!isRecord(item) || typeof item.key !== "string" || item.key === "") continue;
    const b: Binding = { key: item.key };
    if (typeof item.code === "string" && item.code !== "") b.code = item.code;
    for (const flag of ["ctrl", "shift", "alt", "meta"] as const) if (item[flag] === true) b[flag] = true;
    out.push(b);
  }
  return out;
}
