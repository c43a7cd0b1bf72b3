// The command editor that stands in for the shell's prompt in a block-mode terminal: shell
// colouring, a faded suggestion from the history, the history list on Up, completion of
// command names, paths and words, and the row of chips above it. Loaded on demand with the
// block view, so the editor's code stays out of the first load.
import {
  acceptCompletion,
  autocompletion,
  closeCompletion,
  completionStatus,
  moveCompletionSelection,
  startCompletion,
} from "@codemirror/autocomplete";
import {
  cursorCharLeft,
  cursorCharRight,
  cursorLineEnd,
  cursorLineStart,
  defaultKeymap,
  deleteCharBackward,
  deleteCharForward,
  history,
  historyKeymap,
  insertNewline,
  selectAll,
  undo,
} from "@codemirror/commands";
import { Compartment, EditorState, Prec, Transaction } from "@codemirror/state";
import { EditorView, keymap, placeholder } from "@codemirror/view";
import { Clock01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { type ClipboardEvent, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { resolveMonoFontFamily } from "../../appearance/fonts";
import { useT } from "../../i18n";
import { readClipboardText, writeClipboardText } from "../../lib/clipboard";
import { native } from "../../lib/native";
import { prefsStore } from "../../lib/prefs";
import { cn } from "../../lib/utils";
import * as historyCalls from "../history";
import type { LeafId } from "../../panes/leaf-id";
import type { BlockMode } from "../leaves/leaf-registry";
import { clearLeafScreen, leafSelection, scrollLeaf } from "../leaves/leaf-queries";
import { getLeaf } from "../leaves/leaf-registry";
import {
  clearLeafBlockSelection,
  endLeafInput,
  leafInputDraft,
  notifyLeaf,
  setLeafInputActive,
  setLeafInputDraft,
  setLeafInputEdit,
  setLeafInputFocus,
} from "../leaves/leaf-input";
import { pasteSafe } from "../paste";
import { terminalTheme } from "../terminal-theme";
import { type BarAction, BAR_KEYS } from "./bar-keys";
import type { ListedEntry } from "./complete";
import { rememberCommand } from "./complete";
import {
  changeWordCase,
  cursorWordBackward,
  cursorWordForward,
  killBlankWordBackward,
  killLineBackward,
  killLineForward,
  killRing,
  killWordBackward,
  killWordForward,
  lastArgument,
  transposeCharacters,
  yank,
} from "./line-edit";
import { afterFrames } from "../frame-wait";
import { PromptChips } from "./PromptChips";
import { acceptSuggestion, barTheme, caretOffDuringRedraw, ghostSuggestion, optionIcon, setSuggestion, shellCompletions, shellHighlight, shellLanguage, typeCharacters } from "./shell-editor";
import { overlayHoldsFocus } from "../../ui/menu-guard";
import {
  CLOSED_LIST,
  type HistoryListState,
  LIST_LIMIT,
  LIST_REFRESH_MS,
  listAnswered,
  listDown,
  listOlder,
  listUp,
  SUGGEST_DELAY_MS,
} from "./suggest";

export interface ShellInputProps {
  leafId: LeafId;
  mode: BlockMode;
  focused: boolean;
  themeKey: string;
  submit: (text: string) => void;
  interrupt: () => void;
  cwd: () => string | null;
  /** Leaves out the row of chips (too little room above the prompt). */
  compact?: boolean;
}

const COMMAND_NAME_LIMIT = 2000;
const HISTORY_FOOTER = "↑↓ navigate · ↵ run · esc";

function barLook() {
  const p = prefsStore.getState();
  return {
    fontFamily: resolveMonoFontFamily(p.terminalFontFamily),
    fontSize: Math.max(4, Math.round(p.terminalFontSize * p.zoomLevel)),
    theme: terminalTheme(),
  };
}

function lookExtensions() {
  const look = barLook();
  return [barTheme(look), shellHighlight(look.theme)];
}

function replaceAll(view: EditorView, text: string, extra: { addToHistory?: boolean } = {}): void {
  view.dispatch({
    changes: { from: 0, to: view.state.doc.length, insert: text },
    selection: { anchor: text.length },
    effects: setSuggestion.of(""),
    ...(extra.addToHistory === false ? { annotations: Transaction.addToHistory.of(false) } : {}),
  });
}

export default function ShellInput(props: ShellInputProps) {
  const { leafId, mode, focused, themeKey } = props;
  const t = useT();
  const host = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const latest = useRef(props);
  latest.current = props;

  const [list, setListState] = useState<HistoryListState>(CLOSED_LIST);
  const listRef = useRef(list);
  const setList = useCallback((next: HistoryListState | ((s: HistoryListState) => HistoryListState)) => {
    const value = typeof next === "function" ? next(listRef.current) : next;
    listRef.current = value;
    setListState(value);
  }, []);

  const names = useRef<readonly string[]>([]);
  const look = useRef(new Compartment());
  const placeholderText = useRef(new Compartment());

  // ---- the editor, once per mount ----------------------------------------------------------------------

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
        if (!live || command === undefined || view.state.doc !== before) return;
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
          if (live && clean !== "" && atPrompt()) view.dispatch(view.state.replaceSelection(clean), { userEvent: "input.paste", scrollIntoView: true });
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
    const keys = keymap.of(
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

  // ---- the leaf it edits for ---------------------------------------------------------------------------

  useLayoutEffect(() => {
    const view = viewRef.current;
    if (!view) return;
    replaceAll(view, leafInputDraft(leafId), { addToHistory: false });
    setLeafInputFocus(leafId, () => view.focus());
    setLeafInputEdit(leafId, (text, how) => {
      if (how === "replace") replaceAll(view, text);
      else if (how === "front") {
        const keep = view.state.selection.main.head;
        view.dispatch({ changes: { from: 0, insert: text }, selection: { anchor: keep + text.length }, userEvent: "input.paste" });
      } else view.dispatch(view.state.replaceSelection(text), { userEvent: "input.paste", scrollIntoView: true });
    });
    const frame = requestAnimationFrame(() => {
      if (latest.current.focused && latest.current.mode === "prompt" && !overlayHoldsFocus()) view.focus();
    });
    return () => {
      cancelAnimationFrame(frame);
      const text = view.state.doc.toString();
      setLeafInputDraft(leafId, text);
      setLeafInputActive(leafId, text !== "");
      setLeafInputFocus(leafId, null);
      setLeafInputEdit(leafId, null);
      setList(CLOSED_LIST);
    };
  }, [leafId, setList]);

  // ---- mode, focus, looks --------------------------------------------------------------------------------

  useEffect(() => {
    const view = viewRef.current;
    if (!view) return;
    if (mode !== "prompt") {
      closeCompletion(view);
      setList(CLOSED_LIST);
    }
  }, [mode, setList]);

  useEffect(() => {
    if (mode === "prompt" && focused && !overlayHoldsFocus()) viewRef.current?.focus();
  }, [mode, focused]);

  const fontFamily = prefsStore((s) => s.terminalFontFamily);
  const fontSize = prefsStore((s) => s.terminalFontSize);
  const zoom = prefsStore((s) => s.zoomLevel);
  useEffect(() => {
    viewRef.current?.dispatch({ effects: look.current.reconfigure(lookExtensions()) });
  }, [themeKey, fontFamily, fontSize, zoom]);

  const placeholderValue = t("terminal.input.placeholder");
  useEffect(() => {
    viewRef.current?.dispatch({
      effects: placeholderText.current.reconfigure(placeholder(placeholderValue || "Run a command")),
    });
  }, [placeholderValue]);

  // ---- copy: a selected block when the editor has no selection ------------------------------------------

  const onCopy = (event: ClipboardEvent<HTMLDivElement>) => {
    const view = viewRef.current;
    if (!view || !view.state.selection.main.empty) return;
    const selected = leafSelection(leafId);
    if (selected === null) return;
    event.preventDefault();
    event.clipboardData.setData("text/plain", selected);
  };

  const choose = (item: string) => {
    const view = viewRef.current;
    setList(CLOSED_LIST);
    if (view) replaceAll(view, item);
  };

  return (
    <div className="flex min-w-0 flex-col gap-1" data-tavro-shell-input={leafId} onCopy={onCopy}>
      {!props.compact && <PromptChips leafId={leafId} mode={mode} cwd={props.cwd} />}
      <div className="relative flex min-w-0 items-start gap-2" style={{ opacity: mode === "prompt" ? 1 : 0.45 }}>
        <span aria-hidden="true" className="select-none" style={{ lineHeight: 1.5 }}>
          ❯
        </span>
        <div ref={host} className="min-w-0 flex-1" />
        {list.open && (
          <HistoryList
            items={list.items}
            selected={list.selected}
            onChoose={choose}
            onHover={(index) => setList((s) => ({ ...s, selected: index }))}
          />
        )}
      </div>
    </div>
  );
}

interface HistoryListProps {
  items: readonly string[];
  selected: number;
  onChoose: (item: string) => void;
  onHover: (index: number) => void;
}

/** The list's tallest (Tailwind's max-h-72) and its gap to the bar's row. */
const LIST_MAX_PX = 288;
const LIST_GAP_PX = 4;

/**
 * Where the history list opens within the pane: above the bar's row while it fits there, else on
 * the side with more room, never taller than that room (the pane cuts off what reaches out).
 */
export function placeHistoryList(above: number, below: number, natural: number): { below: boolean; maxHeight: number } {
  const wanted = Math.min(natural, LIST_MAX_PX);
  if (wanted <= above || above >= below) return { below: false, maxHeight: Math.max(0, Math.min(LIST_MAX_PX, above)) };
  return { below: true, maxHeight: Math.max(0, Math.min(LIST_MAX_PX, below)) };
}

function HistoryList({ items, selected, onChoose, onHover }: HistoryListProps) {
  const box = useRef<HTMLDivElement>(null);
  const listEl = useRef<HTMLUListElement>(null);
  const [place, setPlace] = useState({ below: false, maxHeight: LIST_MAX_PX });
  // Measured before the list is drawn: at a prompt on the pane's top row (after Ctrl+L) it opens downwards.
  useLayoutEffect(() => {
    const el = box.current;
    const row = el?.parentElement;
    const pane = row?.closest("[data-tavro-terminal]");
    if (!el || !row || !pane) return;
    const p = pane.getBoundingClientRect();
    if (p.height <= 0) return;
    const r = row.getBoundingClientRect();
    const natural = el.scrollHeight + (listEl.current ? listEl.current.scrollHeight - listEl.current.clientHeight : 0);
    const next = placeHistoryList(r.top - p.top - LIST_GAP_PX, p.bottom - r.bottom - LIST_GAP_PX, natural);
    setPlace((was) => (was.below === next.below && was.maxHeight === next.maxHeight ? was : next));
  }, [items]);
  useEffect(() => {
    const el = listEl.current?.children[selected] as HTMLElement | undefined;
    el?.scrollIntoView?.({ block: "nearest" });
  }, [selected, items, place]);
  return (
    <div
      ref={box}
      className={cn(
        "absolute left-0 z-20 flex w-[min(40rem,100%)] flex-col overflow-hidden rounded-md border bg-popover text-popover-foreground shadow-md",
        place.below ? "top-full mt-1" : "bottom-full mb-1",
      )}
      style={{ maxHeight: place.maxHeight }}
      data-tavro-history-list={place.below ? "below" : "above"}
    >
      <ul ref={listEl} role="listbox" className="min-h-0 flex-1 overflow-y-auto py-1">
        {items.map((item, index) => (
          <li
            key={`${index}:${item}`}
            role="option"
            aria-selected={index === selected}
            className={`flex cursor-pointer items-center gap-2 px-2 py-0.5 font-mono text-xs ${index === selected ? "bg-accent text-accent-foreground" : ""}`}
            onMouseDown={(event) => {
              // The editor keeps the focus.
              event.preventDefault();
              onChoose(item);
            }}
            onMouseEnter={() => onHover(index)}
          >
            <HugeiconsIcon icon={Clock01Icon} size={12} strokeWidth={1.8} className="shrink-0 opacity-60" />
            <span className="truncate whitespace-pre">{item}</span>
          </li>
        ))}
      </ul>
      <div className="border-t px-2 py-0.5 text-[10px] opacity-60">{HISTORY_FOOTER}</div>
    </div>
  );
}
