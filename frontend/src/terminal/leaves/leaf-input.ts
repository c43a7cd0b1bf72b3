// What the shell input bar of a block-mode pane does with its leaf session: run a command,
// interrupt one, and keep the bar's per-leaf state (focus hook, saved draft, "holds text"); and
// where a key typed into a leaf's terminal belongs: its shell or its bar. The leaf's `input`
// fields are written here only.
import { singleSlot } from "../../lib/single-slot";
import type { LeafId } from "../../panes/leaf-id";
import { leafBracketedPaste } from "./leaf-queries";
import { type BarEdit, getLeaf, type InputRouting, type LeafSession, notifyLeaf } from "./leaf-registry";
import { leafInput, writeToLeaf } from "./leaf-pty";
import { PASTE_END, PASTE_START, withoutPasteMarkers } from "../paste";
import { followTypedLine } from "../typed-line";

/** A leaf's input side before its bar ever mounted. */
export function newInputRouting(): InputRouting {
  return { focus: null, edit: null, typedAhead: false, typedLine: "", draft: "", active: false, everSubmitted: false };
}

/**
 * Empties the shell's own line before a command from the bar: Ctrl+E and Ctrl+U, which every
 * line editor the integration runs under (readline, zle, fish, PSReadLine; emacs and vi insert
 * keys) takes as end of line and kill to its start. Whatever keys typed while the previous
 * command ran left there would otherwise be run glued to the front of the command.
 */
export const CLEAR_SHELL_LINE = "\x05\x15";

/**
 * The bytes that run `text` in a shell. One line goes as typed with CR. Several lines go as one
 * bracketed paste and CR when the shell asked for bracketed paste; a shell that did not would
 * see the markers as stray keys, so it gets each line with its own CR, as if typed. Markers
 * inside the text never pass: they would end the bracket early and run the rest.
 */
export function commandBytes(text: string, bracketedPaste: boolean): string {
  const clean = withoutPasteMarkers(text);
  if (!/[\r\n]/.test(clean)) return `${clean}\r`;
  if (bracketedPaste) return `${PASTE_START}${clean}${PASTE_END}\r`;
  return clean
    .split(/\r\n|\r|\n/)
    .map((line) => `${line}\r`)
    .join("");
}

/** What the leaf's block view does when a command goes from the bar to the shell. */
const commandSent = singleSlot<((leaf: LeafSession) => void) | null>("the command-sent hook", null);
export const provideCommandSent = commandSent.provide;

/**
 * Runs a command from the input bar: exactly the text, on an emptied shell line. False when the
 * leaf is unknown or its shell has ended.
 */
export function submitCommand(leafId: LeafId, text: string): boolean {
  const leaf = getLeaf(leafId);
  if (!leaf || leaf.disposed || leaf.pty.exited) return false;
  leaf.input.everSubmitted = true;
  clearTypedAhead(leaf);
  const bytes = commandBytes(text, leafBracketedPaste(leafId) === true);
  const sent = writeToLeaf(leafId, leaf.blocks ? CLEAR_SHELL_LINE + bytes : bytes);
  if (sent) commandSent.get()?.(leaf);
  notifyLeaf(leafId);
  return sent;
}

/** Sends Ctrl+C to the leaf's shell while it is open. */
export function interruptLeaf(leafId: LeafId): boolean {
  const leaf = getLeaf(leafId);
  if (!leaf || leaf.disposed || leaf.pty.exited || !leaf.pty.handle) return false;
  leaf.pty.handle.write("\x03");
  return true;
}

/** Ends the shell's input (Ctrl+D at an empty line): the shell exits as it would in a terminal. */
export function endLeafInput(leafId: LeafId): boolean {
  const leaf = getLeaf(leafId);
  if (!leaf || leaf.disposed || leaf.pty.exited || !leaf.pty.handle) return false;
  leaf.pty.handle.write(leaf.blocks ? `${CLEAR_SHELL_LINE}\x04` : "\x04");
  return true;
}

/** Registers (or, with null, removes) the function that puts text into the leaf's input bar. */
export function setLeafInputEdit(leafId: LeafId, edit: ((text: string, how: BarEdit) => void) | null): void {
  const leaf = getLeaf(leafId);
  if (leaf && !leaf.disposed) leaf.input.edit = edit;
}

/**
 * Puts text into the leaf's input bar: at its cursor, in place of its text, or in front of it. A
 * bar that is not mounted gets it in its saved text. False when the leaf is unknown.
 */
export function typeIntoBar(leafId: LeafId, text: string, how: BarEdit): boolean {
  const leaf = getLeaf(leafId);
  if (!leaf || leaf.disposed) return false;
  if (leaf.input.edit) {
    leaf.input.edit(text, how);
    return true;
  }
  const draft = leaf.input.draft;
  leaf.input.draft = how === "replace" ? text : how === "front" ? text + draft : draft + text;
  setLeafInputActive(leafId, leaf.input.draft !== "");
  return true;
}

/** How the block view moves the keyboard between a block-mode leaf's input bar and its terminal. */
export interface KeyboardHandOff {
  /** Whether the leaf's input bar takes the keys now (a prompt, no raw mode, a bar to take them). */
  barTakesKeys(leaf: LeafSession): boolean;
  /** Sends the keyboard where the mode wants it: the running program, or the input bar at a prompt. */
  handOff(leaf: LeafSession): void;
}

const keyboard = singleSlot<KeyboardHandOff | null>("the keyboard hand-off", null);
export const provideKeyboardHandOff = keyboard.provide;

/** Registers (or, with null, removes) the function that focuses the leaf's input bar. */
export function setLeafInputFocus(leafId: LeafId, focus: (() => void) | null): void {
  const leaf = getLeaf(leafId);
  if (!leaf || leaf.disposed) return;
  leaf.input.focus = focus;
  // The bar came or went: the keyboard may move.
  keyboard.get()?.handOff(leaf);
}

/** Focuses the leaf's input bar; false when none is mounted. */
export function focusLeafInput(leafId: LeafId): boolean {
  const focus = getLeaf(leafId)?.input.focus;
  if (!focus) return false;
  focus();
  return true;
}

export function leafInputDraft(leafId: LeafId): string {
  return getLeaf(leafId)?.input.draft ?? "";
}

export function setLeafInputDraft(leafId: LeafId, text: string): void {
  const leaf = getLeaf(leafId);
  if (leaf && !leaf.disposed) leaf.input.draft = text;
}

export function leafInputActive(leafId: LeafId): boolean {
  return getLeaf(leafId)?.input.active ?? false;
}

/** Records whether the bar holds text; the leaf's block listeners hear of a change. */
export function setLeafInputActive(leafId: LeafId, active: boolean): void {
  const leaf = getLeaf(leafId);
  if (!leaf || leaf.disposed || leaf.input.active === active) return;
  leaf.input.active = active;
  notifyLeaf(leafId);
}

export function leafEverSubmitted(leafId: LeafId): boolean {
  return getLeaf(leafId)?.input.everSubmitted ?? false;
}

export { notifyLeaf };

/** Hears the leaf's block notifications (mode, view and input changes); answers the unsubscribe. */
export function watchLeaf(leafId: LeafId, listener: () => void): () => void {
  const leaf = getLeaf(leafId);
  if (!leaf) return () => {};
  leaf.block.listeners.add(listener);
  return () => leaf.block.listeners.delete(listener);
}

/** Clears the block selection of the leaf's block view; false when there was none. */
export function clearLeafBlockSelection(leafId: LeafId): boolean {
  const tracker = getLeaf(leafId)?.block.tracker as { clearSelection?: () => boolean } | null | undefined;
  const had = typeof tracker?.clearSelection === "function" ? tracker.clearSelection() : false;
  if (had) notifyLeaf(leafId);
  return had;
}

/** The keys typed while the last command ran are dealt with (run, or moved into the bar). */
export function clearTypedAhead(leaf: LeafSession): void {
  leaf.input.typedAhead = false;
  leaf.input.typedLine = "";
}

/** Keys that type characters; the emulator's replies and control keys start with or are control bytes. */
const TYPED_CHARACTERS = /^[^\x00-\x1f\x7f-\x9f]+$/;

/**
 * Keystrokes and emulator replies from the leaf's terminal: where they belong is decided here,
 * before the shell's code sees them. In a block-mode pane whose bar holds the prompt, characters
 * that reached the terminal on their way to the bar (typed as the prompt came back) go in at the
 * bar's cursor, not in the shell's hidden line. Keys the shell gets while its bar cannot take them
 * (a command runs, or the bar is not there yet) may wait in the shell's own line.
 */
export function terminalInput(leaf: LeafSession, text: string): void {
  if (leaf.blocks && !leaf.pty.spawnFailed) {
    if (leaf.block.mode !== "prompt" || leaf.input.focus === null) {
      leaf.input.typedAhead = true;
      leaf.input.typedLine = followTypedLine(leaf.input.typedLine, text);
    } else if (TYPED_CHARACTERS.test(text) && keysToBar(leaf, text)) {
      return;
    }
  }
  leafInput(leaf, text);
}

function keysToBar(leaf: LeafSession, text: string): boolean {
  const handOff = keyboard.get();
  if (!handOff?.barTakesKeys(leaf) || !typeIntoBar(leaf.leafId, text, "insert")) return false;
  handOff.handOff(leaf);
  return true;
}
