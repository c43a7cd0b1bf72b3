// Text put into a pane on the user's behalf (a history entry, a suggested command, dropped paths,
// a `cd`): at a block-mode pane's prompt it goes into the input bar, where the user sees it and
// runs it with Enter; anywhere else it is pasted into the terminal. Nothing runs unless asked.
import { barTakesText } from "../blocks/block-layer";
import type { LeafId } from "../../panes/leaf-id";
import { submitCommand, typeIntoBar } from "./leaf-input";
import { leafBracketedPaste, pasteIntoLeaf } from "./leaf-queries";
import { getLeaf } from "./leaf-registry";
import { writeToLeaf } from "./leaf-pty";
import { PASTE_END, PASTE_START, pasteSafe } from "../paste";

export interface TypeOptions {
  /** In place of what the bar holds (a chosen history entry), rather than at its cursor. */
  replace?: boolean;
  /** Runs it too: only for a fixed text the user chose to run, never for text an agent wrote. */
  submit?: boolean;
}

/**
 * Puts the text at the pane's prompt (see above); false when the pane is gone or its shell ended,
 * or, for a command to run, when a block pane is running one.
 */
export function typeIntoLeaf(leafId: LeafId, text: string, options: TypeOptions = {}): boolean {
  const leaf = getLeaf(leafId);
  if (!leaf || leaf.disposed || leaf.pty.exited) return false;
  const clean = pasteSafe(text);
  // A command to run is the shell's: a program running in a block pane (vim, a REPL) would take
  // it as its own keys.
  if (options.submit && leaf.blocks && leaf.block.mode !== "prompt") return false;
  if (barTakesText(leafId)) {
    if (options.submit) return clean !== "" && submitCommand(leafId, clean);
    return typeIntoBar(leafId, clean, options.replace === true ? "replace" : "insert");
  }
  if (clean !== "" && !pasteIntoShell(leafId, clean)) return false;
  return options.submit ? writeToLeaf(leafId, "\r") : true;
}

// As the terminal's own paste: bracketed when the shell asked for it; otherwise each line break
// would run what stands before it, so lines are joined with blanks.
function pasteIntoShell(leafId: LeafId, text: string): boolean {
  const bracketed = leafBracketedPaste(leafId);
  const flat = bracketed === true ? text : text.replace(/\n/g, " ");
  if (pasteIntoLeaf(leafId, flat)) return true;
  return writeToLeaf(leafId, bracketed === true ? `${PASTE_START}${flat}${PASTE_END}` : flat);
}
