// What the shell input bar of a block-mode pane does with its leaf session: run a command,
// interrupt one, and keep the bar's per-leaf state (focus hook, saved draft, "holds text").
import { singleSlot } from "../../lib/single-slot";
import type { LeafId } from "../../panes/leaf-id";
import { leafBracketedPaste } from "./leaf-queries";
import { type BarEdit, getLeaf, type LeafSession, notifyLeaf } from "./leaf-registry";
import { writeToLeaf } from "./leaf-pty";
import { PASTE_END, PASTE_START, withoutPasteMarkers } from "../paste";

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
  if (!leaf || leaf.disposed || leaf.shellExited) return false;
  leaf.everSubmitted = true;
  leaf.typedAhead = false;
  leaf.typedLine = "";
  const bytes = commandBytes(text, leafBracketedPaste(leafId) === true);
  const sent = writeToLeaf(leafId, leaf.blocks ? CLEAR_SHELL_LINE + bytes : bytes);
  if (sent) commandSent.get()?.(leaf);
  notifyLeaf(leafId);
  return sent;
}

/** Sends Ctrl+C to the leaf's shell while it is open. */
export function interruptLeaf(leafId: LeafId): boolean {
  const leaf = getLeaf(leafId);
  if (!leaf || leaf.disposed || leaf.shellExited || !leaf.pty) return false;
  leaf.pty.write("\x03");
  return true;
}

/** Ends the shell's input (Ctrl+D at an empty line): the shell exits as it would in a terminal. */
export function endLeafInput(leafId: LeafId): boolean {
  const leaf = getLeaf(leafId);
  if (!leaf || leaf.disposed || leaf.shellExited || !leaf.pty) return false;
  leaf.pty.write(leaf.blocks ? `${CLEAR_SHELL_LINE}\x04` : "\x04");
  return true;
}

/** Registers (or, with null, removes) the function that puts text into the leaf's input bar. */
export function setLeafInputEdit(leafId: LeafId, edit: ((text: string, how: BarEdit) => void) | null): void {
  const leaf = getLeaf(leafId);
  if (leaf && !leaf.disposed) leaf.inputEdit = edit;
}

/**
 * Puts text into the leaf's input bar: at its cursor, in place of its text, or in front of it. A
 * bar that is not mounted gets it in its saved text. False when the leaf is unknown.
 */
export function typeIntoBar(leafId: LeafId, text: string, how: BarEdit): boolean {
  const leaf = getLeaf(leafId);
  if (!leaf || leaf.disposed) return false;
  if (leaf.inputEdit) {
    leaf.inputEdit(text, how);
    return true;
  }
  leaf.inputDraft = how === "replace" ? text : how === "front" ? text + leaf.inputDraft : leaf.inputDraft + text;
  setLeafInputActive(leafId, leaf.inputDraft !== "");
  return true;
}

/** What the block view does when a leaf's input bar comes or goes (the keyboard may move). */
const barMounted = singleSlot<((leaf: LeafSession) => void) | null>("the bar-mounted hook", null);
export const provideBarMounted = barMounted.provide;

/** Registers (or, with null, removes) the function that focuses the leaf's input bar. */
export function setLeafInputFocus(leafId: LeafId, focus: (() => void) | null): void {
  const leaf = getLeaf(leafId);
  if (!leaf || leaf.disposed) return;
  leaf.inputFocus = focus;
  barMounted.get()?.(leaf);
}

/** Focuses the leaf's input bar; false when none is mounted. */
export function focusLeafInput(leafId: LeafId): boolean {
  const focus = getLeaf(leafId)?.inputFocus;
  if (!focus) return false;
  focus();
  return true;
}

export function leafInputDraft(leafId: LeafId): string {
  return getLeaf(leafId)?.inputDraft ?? "";
}

export function setLeafInputDraft(leafId: LeafId, text: string): void {
  const leaf = getLeaf(leafId);
  if (leaf && !leaf.disposed) leaf.inputDraft = text;
}

export function leafInputActive(leafId: LeafId): boolean {
  return getLeaf(leafId)?.inputActive ?? false;
}

/** Records whether the bar holds text; the leaf's block listeners hear of a change. */
export function setLeafInputActive(leafId: LeafId, active: boolean): void {
  const leaf = getLeaf(leafId);
  if (!leaf || leaf.disposed || leaf.inputActive === active) return;
  leaf.inputActive = active;
  notifyLeaf(leafId);
}

export function leafEverSubmitted(leafId: LeafId): boolean {
  return getLeaf(leafId)?.everSubmitted ?? false;
}

export { notifyLeaf };

/** Hears the leaf's block notifications (mode, view and input changes); answers the unsubscribe. */
export function watchLeaf(leafId: LeafId, listener: () => void): () => void {
  const leaf = getLeaf(leafId);
  if (!leaf) return () => {};
  leaf.blockListeners.add(listener);
  return () => leaf.blockListeners.delete(listener);
}

/** Clears the block selection of the leaf's block view; false when there was none. */
export function clearLeafBlockSelection(leafId: LeafId): boolean {
  const tracker = getLeaf(leafId)?.blockDecorations as { clearSelection?: () => boolean } | null | undefined;
  const had = typeof tracker?.clearSelection === "function" ? tracker.clearSelection() : false;
  if (had) notifyLeaf(leafId);
  return had;
}
