// The input bar's editor, made once per mount: the command names and folder listings its
// completion reads, the history suggestion and list it asks for as the text changes, whether the
// bar holds text (for the pane's hint), and running the line.
import { autocompletion, closeCompletion, completionStatus } from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { Compartment, EditorState, type Extension, Prec } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { type RefObject, useLayoutEffect, useRef } from "react";
import { native } from "../../lib/native";
import type { LeafId } from "../../panes/leaf-id";
import { afterFrames } from "../frame-wait";
import * as historyCalls from "../history";
import { setLeafInputActive } from "../leaves/leaf-input";
import type { BlockMode } from "../leaves/leaf-registry";
import { getLeaf } from "../leaves/leaf-registry";
import { barKeymap } from "./bar-key-actions";
import { barLook } from "./bar-look";
import type { ListedEntry } from "./complete";
import { rememberCommand } from "./complete";
import type { SetHistoryList } from "./HistoryList";
import { killRing } from "./line-edit";
import { barTheme, caretOffDuringRedraw, ghostSuggestion, optionIcon, replaceAll, setSuggestion, shellCompletions, shellHighlight, shellLanguage, typeCharacters } from "./shell-editor";
import { CLOSED_LIST, type HistoryListState, LIST_LIMIT, LIST_REFRESH_MS, listAnswered, SUGGEST_DELAY_MS } from "./suggest";

/** What the editor reads from the bar's props, at each use. */
export interface BarEditorInputs {
  leafId: LeafId;
  mode: BlockMode;
  submit: (text: string) => void;
  interrupt: () => void;
  cwd: () => string | null;
}

const COMMAND_NAME_LIMIT = 2000;

let lastLook: { key: string; extensions: Extension[] } | null = null;

/**
 * The bar's font and colours, as the terminal's settings and theme give them now. Bars of the same
 * look share one set: each new set adds stylesheet rules, and WebKit rebuilds all the page's styles
 * and fonts for that.
 */
export function lookExtensions(): Extension[] {
  const look = barLook();
  const key = JSON.stringify(look);
  if (lastLook?.key !== key) lastLook = { key, extensions: [barTheme(look), shellHighlight(look.theme)] };
  return lastLook.extensions;
}

/** Makes the editor in `host` once per mount; `look` and `placeholderText` take the bar's looks. */
export function useBarEditor(
  host: RefObject<HTMLDivElement | null>,
  latest: { readonly current: BarEditorInputs },
  listRef: { readonly current: HistoryListState },
  setList: SetHistoryList,
) {
  const viewRef = useRef<EditorView | null>(null);
  const names = useRef<readonly string[]>([]);
  const look = useRef(new Compartment());
  const placeholderText = useRef(new Compartment());

  useLayoutEffect(() => {
    const parent = host.current;
    if (!parent) return;
    let live = true;
    void historyCalls.commands("", COMMAND_NAME_LIMIT).then((loaded) => {
      // Names remembered from commands submitted meanwhile stay in front.
      if (live) names.current = [...names.current, ...loaded.filter((n) => !names.current.includes(n))];
    });

    // Folder listings of the completion that is open; dropped when it closes.
    const listings = new Map<string, Promise<readonly ListedEntry[] | null>>();
    const listDir = (dir: string, showHidden: boolean) => {
      const key = `${showHidden ? 1 : 0}${dir}`;
      let listing = listings.get(key);
      if (!listing) {
        listing = native
          .fsReadDir({ path: dir, showHidden })
          .then((entries): readonly ListedEntry[] => entries)
          .catch(() => null);
        listings.set(key, listing);
      }
      return listing;
    };

    let suggestTimer: ReturnType<typeof setTimeout> | null = null;
    // Whether the bar holds text moves the pane's hint; that waits until the frame that shows the
    // key is drawn, so that the key is not drawn behind the pane's own redraw.
    let activeFrame: (() => void) | null = null;
    let activeTimer: ReturnType<typeof setTimeout> | null = null;
    const markActiveAfterFrame = (view: EditorView) => {
      if (activeFrame !== null || activeTimer !== null) return;
      activeFrame = afterFrames(1, () => {
        activeFrame = null;
        activeTimer = setTimeout(() => {
          activeTimer = null;
          if (live) setLeafInputActive(latest.current.leafId, textOf(view) !== "");
        }, 0);
      });
    };
    let listTimer: ReturnType<typeof setTimeout> | null = null;
    let listAsked = 0;

    const textOf = (view: EditorView) => view.state.doc.toString();

    const askSuggestion = (view: EditorView) => {
      if (suggestTimer !== null) clearTimeout(suggestTimer);
      suggestTimer = null;
      const text = textOf(view);
      if (text === "") return;
      suggestTimer = setTimeout(() => {
        suggestTimer = null;
        if (!live || textOf(view) !== text) return;
        void historyCalls.suggest(text).then((answer) => {
          if (live && answer !== null && textOf(view) === text) view.dispatch({ effects: setSuggestion.of(answer) });
        });
      }, SUGGEST_DELAY_MS);
    };

    const askList = (text: string, opening: boolean) => {
      const asked = ++listAsked;
      void historyCalls.list(text, LIST_LIMIT).then((items) => {
        if (!live || asked !== listAsked) return;
        if (!opening && !listRef.current.open) return;
        setList((s) => listAnswered(s, items));
      });
    };

    const refreshList = (view: EditorView) => {
      if (listTimer !== null) clearTimeout(listTimer);
      const text = textOf(view);
      listTimer = setTimeout(() => {
        listTimer = null;
        if (live && listRef.current.open) askList(text, false);
      }, LIST_REFRESH_MS);
    };

    const closeList = () => {
      listAsked++;
      setList(CLOSED_LIST);
    };

    const submit = (view: EditorView) => {
      const text = textOf(view);
      if (text.trim() === "") return;
      historyCalls.record(text);
      names.current = rememberCommand(names.current, text);
      closeCompletion(view);
      closeList();
      replaceAll(view, "");
      latest.current.submit(text);
    };

    // The shell is at its prompt now: read from the leaf, never from a render that may be behind.
    const atPrompt = () => (getLeaf(latest.current.leafId)?.block.mode ?? latest.current.mode) === "prompt";

    const keys = barKeymap({ latest, live: () => live, atPrompt, listRef, setList, askList, closeList, submit });

    // While a command runs the bar takes no typing: its text is what the next prompt runs.
    const promptOnly = EditorState.transactionFilter.of((tr) =>
      tr.docChanged && !atPrompt() && ["input", "delete", "move"].some((e) => tr.isUserEvent(e)) ? [] : tr,
    );

    const view = new EditorView({
      parent,
      state: EditorState.create({
        doc: "",
        extensions: [
          Prec.highest(keys),
          promptOnly,
          killRing,
          history(),
          keymap.of([...defaultKeymap, ...historyKeymap]),
          EditorView.lineWrapping,
          shellLanguage,
          ghostSuggestion,
          caretOffDuringRedraw,
          typeCharacters,
          autocompletion({
            override: [
              shellCompletions({
                names: () => names.current,
                cwd: () => latest.current.cwd(),
                listDir,
                historyOpen: () => listRef.current.open,
              }),
            ],
            defaultKeymap: false,
            // Completion opens on Tab, as in a shell; once open it follows the typing.
            activateOnTyping: false,
            icons: false,
            // Only Tab takes an option, so a quick second Tab may.
            interactionDelay: 0,
            addToOptions: [optionIcon],
          }),
          look.current.of(lookExtensions()),
          placeholderText.current.of([]),
          EditorView.updateListener.of((update) => {
            if (completionStatus(update.startState) !== null && completionStatus(update.state) === null) listings.clear();
            if (!update.docChanged) return;
            markActiveAfterFrame(update.view);
            askSuggestion(update.view);
            if (listRef.current.open) refreshList(update.view);
          }),
        ],
      }),
    });
    viewRef.current = view;
    return () => {
      live = false;
      if (suggestTimer !== null) clearTimeout(suggestTimer);
      activeFrame?.();
      if (activeTimer !== null) clearTimeout(activeTimer);
      if (listTimer !== null) clearTimeout(listTimer);
      viewRef.current = null;
      view.destroy();
    };
  }, [setList]);
  return { viewRef, look, placeholderText };
}
