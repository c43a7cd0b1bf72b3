// What the shell input bar of a block-mode pane does with its leaf session: run a command,
// interrupt one, and keep the bar's per-leaf state (focus hook, saved draft, "holds text").
import type { LeafId } from "../panes/leaf-id";
import { getLeaf, leafBracketedPaste, writeToLeaf } from "./leaf-sessions";
import { withoutPasteMarkers } from "./paste";

const PASTE_START = "\x1b[200~";
const PASTE_END = "\x1b[201~";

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

/** Runs a command from the input bar; false when the leaf is unknown or its shell has ended. */
export function submitCommand(leafId: LeafId, text: string): boolean {
  const leaf = getLeaf(leafId);
  if (!leaf || leaf.disposed || leaf.shellExited) return false;
  leaf.everSubmitted = true;
  const sent = writeToLeaf(leafId, commandBytes(text, leafBracketedPaste(leafId) === true));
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

/** Registers (or, with null, removes) the function that focuses the leaf's input bar. */
export function setLeafInputFocus(leafId: LeafId, focus: (() => void) | null): void {
  const leaf = getLeaf(leafId);
  if (leaf && !leaf.disposed) leaf.inputFocus = focus;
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

/** Calls the leaf's block listeners. */
export function notifyLeaf(leafId: LeafId): void {
  const leaf = getLeaf(leafId);
  if (!leaf) return;
  for (const listener of [...leaf.blockListeners]) {
    try {
      listener();
    } catch (err) {
      console.warn("[tavro] block listener failed:", err);
    }
  }
}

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
