// The suggestion shown after the cursor: a per-view state field drawn as a widget, kept while
// the user types what it says, and accepted whole or a word at a time. While the editor's own
// completion list is open the list has the floor: the suggestion is neither drawn nor taken.
import { completionStatus } from "@codemirror/autocomplete";
import { EditorSelection, type EditorState, StateEffect, StateField, type Transaction } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { GhostWidget } from "../../ui/ghost-widget";

export interface Ghost {
  from: number;
  text: string;
}

/** Shows a ghost, or removes it with null. */
export const setGhost = StateEffect.define<Ghost | null>();

/** The user event of every accepted suggestion; the completer asks again after it. */
export const ACCEPT_EVENT = "input.complete.ai";

/** The ghost after typing: the rest when the typed text is its start, else none. */
function advance(ghost: Ghost, tr: Transaction): Ghost | null {
  let single: { at: number; inserted: string } | null = null;
  let count = 0;
  tr.changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    count++;
    single = fromA === toA ? { at: fromA, inserted: inserted.toString() } : null;
  });
  const change = single as { at: number; inserted: string } | null;
  if (count !== 1 || !change || change.at !== ghost.from || change.inserted === "" || !ghost.text.startsWith(change.inserted)) return null;
  const rest = ghost.text.slice(change.inserted.length);
  return rest === "" ? null : { from: ghost.from + change.inserted.length, text: rest };
}

export const ghostField = StateField.define<Ghost | null>({
  create: () => null,
  update(ghost, tr) {
    for (const e of tr.effects) if (e.is(setGhost)) return e.value;
    if (!ghost) return null;
    if (tr.docChanged) return advance(ghost, tr);
    if (tr.selection) return null;
    return ghost;
  },
});

/** The editor's completion list (a language server's answers) is open. */
export const completionListOpen = (state: EditorState): boolean => completionStatus(state) === "active";

function ghostDecorationsOf(state: EditorState): DecorationSet {
  const ghost = state.field(ghostField, false);
  if (!ghost || completionListOpen(state)) return Decoration.none;
  return Decoration.set([Decoration.widget({ widget: new GhostWidget(ghost.text, "cm-ai-ghost", false), side: 1 }).range(ghost.from)]);
}

// Drawn anew on every update: the list opens and closes by transactions of its own.
const ghostDecorations = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = ghostDecorationsOf(view.state);
    }
    update(update: ViewUpdate) {
      this.decorations = ghostDecorationsOf(update.state);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

const ghostStyle = EditorView.baseTheme({
  ".cm-ai-ghost": { opacity: "0.45", fontStyle: "italic", pointerEvents: "none", whiteSpace: "pre" },
});

export const ghostExtensions = [ghostField, ghostDecorations, ghostStyle];

export function currentGhost(view: EditorView): Ghost | null {
  return view.state.field(ghostField, false) ?? null;
}

const WORD_PIECE = /^\s*[\p{L}\p{N}_$]+/u;
const OTHER_PIECE = /^\s*[^\s\p{L}\p{N}_$]+/u;
const SPACE_PIECE = /^\s+/;

/** The part of a ghost that one word-accept takes; the whole text when no piece is found. */
export function nextPiece(text: string): string {
  return (WORD_PIECE.exec(text) ?? OTHER_PIECE.exec(text) ?? SPACE_PIECE.exec(text))?.[0] ?? text;
}

/** Inserts `text` (the start of the ghost) at the ghost; the field keeps whatever is left. */
function insertFromGhost(view: EditorView, ghost: Ghost, text: string): void {
  view.dispatch({
    changes: { from: ghost.from, insert: text },
    selection: EditorSelection.cursor(ghost.from + text.length),
    scrollIntoView: true,
    userEvent: ACCEPT_EVENT,
  });
}

export function acceptGhost(view: EditorView): boolean {
  const ghost = currentGhost(view);
  if (!ghost || completionListOpen(view.state)) return false;
  insertFromGhost(view, ghost, ghost.text);
  return true;
}

export function acceptGhostWord(view: EditorView): boolean {
  const ghost = currentGhost(view);
  if (!ghost || completionListOpen(view.state)) return false;
  insertFromGhost(view, ghost, nextPiece(ghost.text));
  return true;
}

export function dismissGhost(view: EditorView): boolean {
  if (!currentGhost(view)) return false;
  view.dispatch({ effects: setGhost.of(null) });
  return true;
}
