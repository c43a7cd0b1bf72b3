// What each of the input bar's keys does (the keys themselves are the table in bar-keys.ts): the
// history list and suggestion, completion, running the line, readline's editing, and the keys that
// reach the pane (interrupt, clear, copy, scroll), which also work while a command runs.
import { acceptCompletion, closeCompletion, completionStatus, moveCompletionSelection, startCompletion } from "@codemirror/autocomplete";
import {
  cursorCharLeft,
  cursorCharRight,
  cursorLineEnd,
  cursorLineStart,
  deleteCharBackward,
  deleteCharForward,
  insertNewline,
  selectAll,
  undo,
} from "@codemirror/commands";
import type { Extension } from "@codemirror/state";
import { type EditorView, keymap } from "@codemirror/view";
import { readClipboardText, writeClipboardText } from "../../lib/clipboard";
import type { LeafId } from "../../panes/leaf-id";
import * as historyCalls from "../history";
import { clearLeafBlockSelection, endLeafInput, notifyLeaf } from "../leaves/leaf-input";
import { clearLeafScreen, leafSelection, scrollLeaf } from "../leaves/leaf-queries";
import { pasteSafe } from "../paste";
import { type BarAction, BAR_KEYS } from "./bar-keys";
import type { SetHistoryList } from "./HistoryList";
import {
  changeWordCase,
  cursorWordBackward,
  cursorWordForward,
  killBlankWordBackward,
  killLineBackward,
  killLineForward,
  killWordBackward,
  killWordForward,
  lastArgument,
  transposeCharacters,
  yank,
} from "./line-edit";
import { acceptSuggestion, replaceAll } from "./shell-editor";
import { type HistoryListState, listDown, listOlder, listUp } from "./suggest";

/** What the keys reach outside the editor; read at each key. */
export interface BarKeyTargets {
  latest: { readonly current: { leafId: LeafId; interrupt: () => void } };
  /** The bar is still mounted. */
  live: () => boolean;
  /** The shell is at its prompt now. */
  atPrompt: () => boolean;
  listRef: { readonly current: HistoryListState };
  setList: SetHistoryList;
  /** Asks the history for the list; `opening` opens it with the answer. */
  askList: (text: string, opening: boolean) => void;
  closeList: () => void;
  submit: (view: EditorView) => void;
}

/** The bar's keys, for the editor's highest-precedence keymap. */
export function barKeymap({ latest, live, atPrompt, listRef, setList, askList, closeList, submit }: BarKeyTargets): Extension {
  const textOf = (view: EditorView) => view.state.doc.toString();
  const completing = (view: EditorView) => completionStatus(view.state) === "active";

  // Alt+. goes back through the history's last words while it is pressed again and again.
  let lastArg: { from: number; to: number; index: number } | null = null;
  const yankLastArg = (view: EditorView) => {
    const sel = view.state.selection.main;
    const previous = lastArg !== null && sel.empty && sel.head === lastArg.to ? lastArg : null;
    const index = previous ? previous.index + 1 : 0;
    const from = previous ? previous.from : sel.from;
    const to = previous ? previous.to : sel.to;
    const before = view.state.doc;
    void historyCalls.list("", index + 1).then((items) => {
      const command = items[index];
      // Typing in the meantime wins.
      if (!live() || command === undefined || view.state.doc !== before) return;
      const word = lastArgument(command);
      view.dispatch({ changes: { from, to, insert: word }, selection: { anchor: from + word.length }, userEvent: "input" });
      lastArg = { from, to: from + word.length, index };
    });
    return true;
  };

  const historyUp = (view: EditorView) => {
    if (completing(view)) return moveCompletionSelection(false)(view);
    if (listRef.current.open) {
      setList(listUp);
      return true;
    }
    if (view.state.doc.lineAt(view.state.selection.main.head).number !== 1) return false;
    askList(textOf(view), true);
    return true;
  };
  const historyDown = (view: EditorView) => {
    if (completing(view)) return moveCompletionSelection(true)(view);
    if (!listRef.current.open) return false;
    setList(listDown);
    return true;
  };
  const cancel = (view: EditorView) => {
    if (completing(view)) return closeCompletion(view);
    if (listRef.current.open) {
      closeList();
      return true;
    }
    return false;
  };

  const run: Record<BarAction, (view: EditorView) => boolean> = {
    historyUp,
    historyDown,
    historySearch: (view) => {
      if (listRef.current.open) setList(listOlder);
      else askList(textOf(view), true);
      return true;
    },
    acceptOrRight: (view) => acceptSuggestion(view) || cursorCharRight(view),
    acceptOrEnd: (view) => acceptSuggestion(view) || cursorLineEnd(view),
    escape: (view) => cancel(view) || clearLeafBlockSelection(latest.current.leafId),
    cancel: (view) => {
      cancel(view);
      return true;
    },
    enter: (view) => {
      if (completing(view)) return acceptCompletion(view);
      const open = listRef.current;
      if (open.open) {
        const item = open.items[open.selected];
        closeList();
        if (item !== undefined) replaceAll(view, item);
        return true;
      }
      submit(view);
      return true;
    },
    newline: insertNewline,
    tab: (view) => {
      if (completing(view)) return acceptCompletion(view);
      startCompletion(view);
      return true;
    },
    interrupt: (view) => {
      latest.current.interrupt();
      closeList();
      closeCompletion(view);
      replaceAll(view, "");
      return true;
    },
    lineStart: cursorLineStart,
    charLeft: cursorCharLeft,
    wordLeft: cursorWordBackward,
    wordRight: cursorWordForward,
    deleteBackward: deleteCharBackward,
    eofOrDelete: (view) => {
      if (view.state.doc.length > 0) return deleteCharForward(view);
      endLeafInput(latest.current.leafId);
      return true;
    },
    killBlankWordBackward,
    killWordBackward,
    killWordForward,
    killLineBackward,
    killLineForward,
    yank,
    transpose: transposeCharacters,
    undo,
    clearScreen: () => {
      clearLeafScreen(latest.current.leafId);
      notifyLeaf(latest.current.leafId);
      return true;
    },
    selectAll,
    yankLastArg,
    upcaseWord: changeWordCase("upper"),
    downcaseWord: changeWordCase("lower"),
    capitalizeWord: changeWordCase("capital"),
    copy: (view) => {
      const main = view.state.selection.main;
      const text = main.empty ? leafSelection(latest.current.leafId) : view.state.sliceDoc(main.from, main.to);
      if (text) void writeClipboardText(text);
      return true;
    },
    paste: (view) => {
      void readClipboardText().then((text) => {
        const clean = pasteSafe(text);
        if (live() && clean !== "" && atPrompt()) view.dispatch(view.state.replaceSelection(clean), { userEvent: "input.paste", scrollIntoView: true });
      });
      return true;
    },
    scrollPageUp: () => {
      scrollLeaf(latest.current.leafId, -1);
      return true;
    },
    scrollPageDown: () => {
      scrollLeaf(latest.current.leafId, 1);
      return true;
    },
  };

  // Keys that work while a command runs too: Ctrl+C interrupts it, copying and scrolling read.
  const anyMode = new Set<BarAction>(["interrupt", "copy", "scrollPageUp", "scrollPageDown"]);
  return keymap.of(
    BAR_KEYS.map(([key, action]) => ({
      key,
      preventDefault: true,
      run: (view: EditorView) => {
        if (!anyMode.has(action) && !atPrompt()) return false;
        if (action !== "yankLastArg") lastArg = null;
        return run[action](view);
      },
    })),
  );
}
