// The line editing of a shell's prompt for the input bar: readline's emacs motions and kills, with
// a kill ring that consecutive kills add to, as a shell user's hands expect them. The text
// functions are pure; the commands apply them to the editor.
import { isolateHistory } from "@codemirror/commands";
import { EditorSelection, type EditorState, StateEffect, StateField, type Transaction } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";

const WORD = /[\p{L}\p{N}]/u;
const BLANK = /\s/u;

const isWord = (ch: string) => WORD.test(ch);
const isBlank = (ch: string) => BLANK.test(ch);

/** readline's backward-word: over what is not a word, then over the word. */
export function wordStartBefore(text: string, pos: number): number {
  let i = pos;
  while (i > 0 && !isWord(text[i - 1]!)) i--;
  while (i > 0 && isWord(text[i - 1]!)) i--;
  return i;
}

/** readline's forward-word: over what is not a word, then to the end of the word. */
export function wordEndAfter(text: string, pos: number): number {
  let i = pos;
  while (i < text.length && !isWord(text[i]!)) i++;
  while (i < text.length && isWord(text[i]!)) i++;
  return i;
}

/** unix-word-rubout (Ctrl+W): back over blanks, then over everything up to the previous blank. */
export function blankWordStartBefore(text: string, pos: number): number {
  let i = pos;
  while (i > 0 && isBlank(text[i - 1]!)) i--;
  while (i > 0 && !isBlank(text[i - 1]!)) i--;
  return i;
}

export interface TextEdit {
  from: number;
  to: number;
  insert: string;
  /** Where the cursor goes. */
  cursor: number;
}

/**
 * transpose-chars (Ctrl+T): the character before the cursor changes place with the one under it
 * and the cursor moves on; at the end of a line the last two characters change places.
 */
export function transposeAt(text: string, pos: number, lineStart: number, lineEnd: number): TextEdit | null {
  if (lineEnd - lineStart < 2 || pos === lineStart) return null;
  const at = pos >= lineEnd ? lineEnd - 1 : pos;
  const a = text[at - 1]!;
  const b = text[at]!;
  return { from: at - 1, to: at + 1, insert: b + a, cursor: at + 1 };
}

export type WordCase = "upper" | "lower" | "capital";

/** upcase-word, downcase-word, capitalize-word (Alt+U, Alt+L, Alt+C): from the cursor to the end of the next word. */
export function caseWord(text: string, pos: number, how: WordCase): TextEdit | null {
  const end = wordEndAfter(text, pos);
  if (end === pos) return null;
  const part = text.slice(pos, end);
  let insert: string;
  if (how === "upper") insert = part.toUpperCase();
  else if (how === "lower") insert = part.toLowerCase();
  else {
    const first = [...part].findIndex(isWord);
    insert = first < 0 ? part : part.slice(0, first) + part.charAt(first).toUpperCase() + part.slice(first + 1).toLowerCase();
  }
  return { from: pos, to: end, insert, cursor: end };
}

/** The words of a command line as the shell splits them: blanks outside quotes separate them. */
export function shellWords(line: string): string[] {
  const words: string[] = [];
  let word = "";
  let quote: string | null = null;
  let started = false;
  for (let i = 0; i < line.length; i++) {
    const ch = line[i]!;
    if (quote !== null) {
      word += ch;
      if (ch === quote) quote = null;
      else if (ch === "\\" && quote === '"' && i + 1 < line.length) word += line[++i]!;
      continue;
    }
    if (isBlank(ch)) {
      if (started) words.push(word);
      word = "";
      started = false;
      continue;
    }
    started = true;
    word += ch;
    if (ch === "'" || ch === '"') quote = ch;
    else if (ch === "\\" && i + 1 < line.length) word += line[++i]!;
  }
  if (started) words.push(word);
  return words;
}

/** yank-last-arg (Alt+.): the last word of a command, as typed. */
export function lastArgument(command: string): string {
  return shellWords(command).at(-1) ?? "";
}

// ---- the kill ring ---------------------------------------------------------------------------------

interface Killed {
  text: string;
  /** A backward kill puts its text before what the kills just before it took. */
  backward: boolean;
}

const killEffect = StateEffect.define<Killed>();

interface KillRing {
  text: string;
  /** The last change was a kill: the next one adds to this text. */
  chain: boolean;
}

export const killRing = StateField.define<KillRing>({
  create: () => ({ text: "", chain: false }),
  update(ring, tr: Transaction) {
    for (const effect of tr.effects) {
      if (!effect.is(killEffect)) continue;
      const { text, backward } = effect.value;
      if (!ring.chain) return { text, chain: true };
      return { text: backward ? text + ring.text : ring.text + text, chain: true };
    }
    return ring.chain && (tr.docChanged || tr.selection) ? { text: ring.text, chain: false } : ring;
  },
});

/** What the last kills took (Ctrl+Y yanks it). */
export function killedText(state: EditorState): string {
  return state.field(killRing, false)?.text ?? "";
}

type Command = (view: EditorView) => boolean;

function editable(view: EditorView): boolean {
  return !view.state.readOnly;
}

/** Kills the text between the cursor and `target` into the ring; with a selection, kills the selection. */
function killTo(view: EditorView, target: (text: string, pos: number) => number): boolean {
  if (!editable(view)) return false;
  const { state } = view;
  const main = state.selection.main;
  const text = state.doc.toString();
  let from = main.from;
  let to = main.to;
  let backward = false;
  if (main.empty) {
    const other = target(text, main.head);
    backward = other < main.head;
    from = Math.min(other, main.head);
    to = Math.max(other, main.head);
  }
  if (from === to) return true;
  view.dispatch({
    changes: { from, to },
    selection: EditorSelection.cursor(from),
    effects: killEffect.of({ text: text.slice(from, to), backward }),
    // Its own undo step, as readline's undo gives back what one kill took.
    annotations: isolateHistory.of("full"),
    userEvent: backward ? "delete.backward" : "delete.forward",
    scrollIntoView: true,
  });
  return true;
}

function lineOf(state: EditorState, pos: number) {
  return state.doc.lineAt(pos);
}

/** Ctrl+W. */
export const killBlankWordBackward: Command = (view) => killTo(view, blankWordStartBefore);
/** Alt+Backspace (and Ctrl+Backspace). */
export const killWordBackward: Command = (view) => killTo(view, wordStartBefore);
/** Alt+D. */
export const killWordForward: Command = (view) => killTo(view, wordEndAfter);
/** Ctrl+U: from the cursor back to the start of the line. */
export const killLineBackward: Command = (view) => killTo(view, (_text, pos) => lineOf(view.state, pos).from);
/** Ctrl+K: from the cursor to the end of the line; at a line's end, its line break. */
export const killLineForward: Command = (view) =>
  killTo(view, (text, pos) => {
    const line = lineOf(view.state, pos);
    return pos === line.to && pos < text.length ? pos + 1 : line.to;
  });

/** Ctrl+Y: the text of the last kills at the cursor. */
export const yank: Command = (view) => {
  if (!editable(view)) return false;
  const text = killedText(view.state);
  if (text === "") return true;
  view.dispatch(view.state.replaceSelection(text), { userEvent: "input.paste", scrollIntoView: true });
  return true;
};

function moveTo(view: EditorView, target: (text: string, pos: number) => number): boolean {
  const { state } = view;
  const text = state.doc.toString();
  view.dispatch({
    selection: EditorSelection.create(state.selection.ranges.map((r) => EditorSelection.cursor(target(text, r.head)))),
    scrollIntoView: true,
    userEvent: "select",
  });
  return true;
}

/** Alt+B. */
export const cursorWordBackward: Command = (view) => moveTo(view, wordStartBefore);
/** Alt+F. */
export const cursorWordForward: Command = (view) => moveTo(view, wordEndAfter);

function apply(view: EditorView, edit: TextEdit | null): boolean {
  if (!editable(view)) return false;
  if (edit === null) return true;
  view.dispatch({
    changes: { from: edit.from, to: edit.to, insert: edit.insert },
    selection: EditorSelection.cursor(edit.cursor),
    userEvent: "input",
    scrollIntoView: true,
  });
  return true;
}

/** Ctrl+T. */
export const transposeCharacters: Command = (view) => {
  const { state } = view;
  const pos = state.selection.main.head;
  const line = lineOf(state, pos);
  return apply(view, transposeAt(state.doc.toString(), pos, line.from, line.to));
};

/** Alt+U, Alt+L, Alt+C. */
export function changeWordCase(how: WordCase): Command {
  return (view) => apply(view, caseWord(view.state.doc.toString(), view.state.selection.main.head, how));
}
