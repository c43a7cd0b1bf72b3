// Keys typed while no view has the keyboard yet, kept for the view that is about to take it: at
// start, before the first view exists (a terminal, or the editor a restored layout shows), and
// right after a terminal pane becomes the active one (a new tab, a split, a tab switch), before
// its emulator has focus. When that view takes focus they are played into it in the order they
// were typed, so they reach the shell (or the editor) exactly as if they had been typed there.
// A click elsewhere, or another view taking focus, re-aims the typing: what was held is then
// dropped, as the keys would have been without the hold.

/** The terminal a held key is for; null: whichever terminal takes focus first. */
export type HoldTarget = string | null;

interface HeldKey {
  target: HoldTarget;
  key: string;
  code: string;
  keyCode: number;
  location: number;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  repeat: boolean;
}

// A runaway (a key held down with nothing ever taking focus) must not grow without end.
export const HELD_KEYS_CAP = 4096;

const MODIFIER_KEYS = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph", "CapsLock", "NumLock", "ScrollLock", "OS", "Hyper", "Super", "Fn"]);

/** A key that only changes what the next key means. */
export const isModifierKey = (key: string): boolean => MODIFIER_KEYS.has(key);

let holding: { target: HoldTarget } | null = null;
let held: HeldKey[] = [];
let installedOn: Document | null = null;

function terminalOf(node: EventTarget | null): string | null {
  if (!(node instanceof Element)) return null;
  return node.closest("[data-tavro-terminal]")?.getAttribute("data-tavro-terminal") ?? null;
}

/** Nothing has the keyboard: the key goes to the document itself. */
function unfocusedTarget(doc: Document, target: EventTarget | null): boolean {
  return target === null || target === doc || target === doc.body || target === doc.documentElement;
}

/**
 * Holds the keys typed from now on while nothing has the keyboard, for `target` (a terminal's
 * leaf id) or, with null, for the first terminal that takes focus.
 */
export function holdKeysFor(target: HoldTarget): void {
  // The keyboard is sent on before keys held for another pane reached it: they are dropped, as
  // a click elsewhere drops them, never played into that pane whenever it next takes focus.
  if (target !== null) held = held.filter((k) => k.target === null || k.target === target);
  holding = { target };
}

/** Whether keys are being held, and for which terminal. */
export function heldKeysTarget(): { target: HoldTarget } | null {
  return holding;
}

/** The keys held now, as their key names (for tests). */
export function heldKeys(): string[] {
  return held.map((k) => k.key);
}

function dropHeld(): void {
  holding = null;
  held = [];
}

function onKeyDown(doc: Document, ev: KeyboardEvent): void {
  if (!holding || ev.defaultPrevented || ev.isComposing || ev.keyCode === 229) return;
  if (!unfocusedTarget(doc, ev.target) || isModifierKey(ev.key)) return;
  // Nothing else would have taken the key: the page would have dropped it.
  ev.preventDefault();
  if (held.length >= HELD_KEYS_CAP) return;
  held.push({
    target: holding.target,
    key: ev.key,
    code: ev.code,
    keyCode: ev.keyCode,
    location: ev.location,
    ctrlKey: ev.ctrlKey,
    shiftKey: ev.shiftKey,
    altKey: ev.altKey,
    metaKey: ev.metaKey,
    repeat: ev.repeat,
  });
}

function keyEvent(type: "keydown" | "keypress" | "keyup", k: HeldKey): KeyboardEvent {
  const ev = new KeyboardEvent(type, {
    key: k.key,
    code: k.code,
    location: k.location,
    ctrlKey: k.ctrlKey,
    shiftKey: k.shiftKey,
    altKey: k.altKey,
    metaKey: k.metaKey,
    repeat: k.repeat,
    bubbles: true,
    cancelable: true,
  });
  // The emulator reads the legacy codes, which not every engine takes from the constructor.
  const charCode = type === "keypress" ? (k.key.codePointAt(0) ?? 0) : 0;
  const keyCode = type === "keypress" ? charCode : k.keyCode;
  Object.defineProperty(ev, "keyCode", { value: keyCode });
  Object.defineProperty(ev, "charCode", { value: charCode });
  Object.defineProperty(ev, "which", { value: keyCode });
  return ev;
}

/** One character, typed without Ctrl or Meta: the browser would follow its keydown with a keypress. */
function producesCharacter(k: HeldKey): boolean {
  return [...k.key].length === 1 && !k.ctrlKey && !k.metaKey;
}

/**
 * Plays the held keys for `leaf` (null: the keys held for whichever view) into the element that
 * has the keyboard, in order, while `there` says the keyboard is still in that view.
 */
function replay(doc: Document, leaf: string | null, there: (el: Element) => boolean): void {
  const mine = held.filter((k) => k.target === null || k.target === leaf);
  if (mine.length === 0) return;
  held = held.filter((k) => !mine.includes(k));
  const holdBefore = holding;
  for (let i = 0; i < mine.length; i++) {
    const el = doc.activeElement;
    if (holding !== holdBefore || !el || !there(el)) {
      // A replayed key moved the keyboard on (a shortcut): the rest follows it.
      const rest = mine.slice(i).map((k) => ({ ...k, target: holding?.target ?? null }));
      held = [...rest, ...held];
      return;
    }
    const k = mine[i]!;
    const down = keyEvent("keydown", k);
    el.dispatchEvent(down);
    if (!down.defaultPrevented && producesCharacter(k)) {
      // An editable element (an editor, a block terminal's input bar, a field) takes no text
      // from a made-up keypress: the character goes in as typed text. The emulator reads keypress.
      if (el instanceof HTMLElement && el.isContentEditable) doc.execCommand("insertText", false, k.key);
      else if (leaf === null && isTextField(el)) typeIntoField(el as HTMLInputElement | HTMLTextAreaElement, k.key);
      else el.dispatchEvent(keyEvent("keypress", k));
    }
    el.dispatchEvent(keyEvent("keyup", k));
  }
}

function typeIntoField(el: HTMLInputElement | HTMLTextAreaElement, text: string): void {
  el.setRangeText(text, el.selectionStart ?? el.value.length, el.selectionEnd ?? el.value.length, "end");
  el.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: text }));
}

function isTextField(el: Element): boolean {
  if (el instanceof HTMLElement && (el.isContentEditable || el.getAttribute("contenteditable") === "true")) return true;
  return el instanceof HTMLTextAreaElement || (el instanceof HTMLInputElement && !["button", "checkbox", "radio", "submit", "reset"].includes(el.type));
}

/** A view typing goes into: an editor, a field (a terminal is told apart by its leaf id). */
function typingView(node: EventTarget | null): Element | null {
  if (!(node instanceof Element)) return null;
  return node.closest(".cm-editor") ?? (isTextField(node) ? node : null);
}

function onFocusIn(doc: Document, ev: FocusEvent): void {
  const leaf = terminalOf(ev.target);
  if (leaf === null) {
    // At start the keys are for whatever view takes the keyboard first: a restored editor too.
    const view = holding?.target === null ? typingView(ev.target) : null;
    if (view) {
      holding = null;
      if (held.length > 0) queueMicrotask(() => replay(doc, null, (el) => view.contains(el)));
      return;
    }
    // Another view took the keyboard: typing is aimed there now.
    if (holding && !unfocusedTarget(doc, ev.target)) dropHeld();
    return;
  }
  if (holding && (holding.target === null || holding.target === leaf)) holding = null;
  if (held.length === 0) return;
  // After the emulator's own focus handling.
  queueMicrotask(() => {
    if (terminalOf(doc.activeElement) === leaf) replay(doc, leaf, (el) => terminalOf(el) === leaf);
  });
}

function onPointerDown(ev: Event): void {
  // A press in a terminal gives it the keyboard, and the held keys with it.
  const leaf = terminalOf(ev.target);
  if (leaf !== null) {
    if (holding) holding = { target: leaf };
    held = held.map((k) => ({ ...k, target: leaf }));
    return;
  }
  if (holding || held.length > 0) dropHeld();
}

/** Starts watching the page's keys (once); keys are held only after `holdKeysFor`. */
export function installTypeahead(doc: Document = document): void {
  if (installedOn === doc) return;
  installedOn = doc;
  const win = doc.defaultView;
  // Bubbling, at the window: after the views and the shortcut dispatcher had their turn.
  win?.addEventListener("keydown", (ev) => onKeyDown(doc, ev));
  doc.addEventListener("focusin", (ev) => onFocusIn(doc, ev), true);
  doc.addEventListener("pointerdown", onPointerDown, true);
}

/**
 * The keyboard is about to move to terminal `leaf` (it became the active pane): whatever a
 * terminal or editor still holds lets go, and keys typed until `leaf` takes focus are held for it.
 */
export function keyboardMovesTo(leaf: string, doc: Document = document): void {
  const el = doc.activeElement;
  if (terminalOf(el) === leaf) return;
  if (el instanceof HTMLElement && el.closest("[data-tavro-terminal], [data-editor-pane]")) el.blur();
  holdKeysFor(leaf);
}

/** Forgets everything held (tests). */
export function resetTypeahead(): void {
  dropHeld();
}
