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
import { defaultKeymap, history, historyKeymap, insertNewline } from "@codemirror/commands";
import { Compartment, EditorState, Prec, Transaction } from "@codemirror/state";
import { EditorView, keymap, placeholder } from "@codemirror/view";
import { Clock01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { type ClipboardEvent, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { resolveMonoFontFamily } from "../../appearance/fonts";
import { useT } from "../../i18n";
import { native } from "../../lib/native";
import { prefsStore } from "../../lib/prefs";
import * as historyCalls from "../history";
import type { LeafId } from "../../panes/leaf-id";
import type { BlockMode } from "../leaf-sessions";
import { leafSelection } from "../leaf-sessions";
import {
  clearLeafBlockSelection,
  leafInputDraft,
  setLeafInputActive,
  setLeafInputDraft,
  setLeafInputFocus,
} from "../leaf-input";
import { terminalTheme } from "../terminal-theme";
import type { ListedEntry } from "./complete";
import { rememberCommand } from "./complete";
import { PromptChips } from "./PromptChips";
import { acceptSuggestion, barTheme, ghostSuggestion, optionIcon, setSuggestion, shellCompletions, shellHighlight, shellLanguage } from "./shell-editor";
import { overlayHoldsFocus } from "../../ui/menu-guard";
import {
  CLOSED_LIST,
  type HistoryListState,
  LIST_LIMIT,
  LIST_REFRESH_MS,
  listAnswered,
  listDown,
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
  const readOnly = useRef(new Compartment());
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
      replaceAll(view, "");
      latest.current.submit(text);
    };

    // While a command runs the bar is read-only: its keys do nothing but interrupt.
    const inPrompt = (run: (view: EditorView) => boolean) => (view: EditorView) => latest.current.mode === "prompt" && run(view);

    const keys = keymap.of([
      {
        key: "ArrowUp",
        run: inPrompt((view) => {
          if (completionStatus(view.state) === "active") return moveCompletionSelection(false)(view);
          if (listRef.current.open) {
            setList(listUp);
            return true;
          }
          if (view.state.doc.lineAt(view.state.selection.main.head).number !== 1) return false;
          askList(textOf(view), true);
          return true;
        }),
      },
      {
        key: "ArrowDown",
        run: inPrompt((view) => {
          if (completionStatus(view.state) === "active") return moveCompletionSelection(true)(view);
          if (!listRef.current.open) return false;
          setList(listDown);
          return true;
        }),
      },
      { key: "ArrowRight", run: inPrompt(acceptSuggestion) },
      { key: "End", run: inPrompt(acceptSuggestion) },
      { key: "Ctrl-f", run: inPrompt(acceptSuggestion) },
      {
        key: "Escape",
        run: inPrompt((view) => {
          if (completionStatus(view.state) === "active") return closeCompletion(view);
          if (listRef.current.open) {
            closeList();
            return true;
          }
          return clearLeafBlockSelection(latest.current.leafId);
        }),
      },
      {
        key: "Enter",
        run: inPrompt((view) => {
          const open = listRef.current;
          if (open.open) {
            const item = open.items[open.selected];
            closeList();
            if (item !== undefined) replaceAll(view, item);
            return true;
          }
          submit(view);
          return true;
        }),
      },
      { key: "Shift-Enter", run: inPrompt(insertNewline) },
      {
        key: "Tab",
        run: inPrompt((view) => {
          if (completionStatus(view.state) === "active") return acceptCompletion(view);
          startCompletion(view);
          return true;
        }),
      },
      {
        key: "Ctrl-c",
        preventDefault: true,
        run: (view) => {
          latest.current.interrupt();
          closeList();
          replaceAll(view, "");
          return true;
        },
      },
    ]);

    const view = new EditorView({
      parent,
      state: EditorState.create({
        doc: "",
        extensions: [
          Prec.highest(keys),
          history(),
          keymap.of([...defaultKeymap, ...historyKeymap]),
          EditorView.lineWrapping,
          shellLanguage,
          ghostSuggestion,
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
            icons: false,
            // Only Tab takes an option, so a quick second Tab may.
            interactionDelay: 0,
            addToOptions: [optionIcon],
          }),
          readOnly.current.of(EditorState.readOnly.of(latest.current.mode !== "prompt")),
          look.current.of(lookExtensions()),
          placeholderText.current.of([]),
          EditorView.updateListener.of((update) => {
            if (completionStatus(update.startState) !== null && completionStatus(update.state) === null) listings.clear();
            if (!update.docChanged) return;
            const text = textOf(update.view);
            setLeafInputActive(latest.current.leafId, text !== "");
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
    const frame = requestAnimationFrame(() => {
      if (latest.current.focused && latest.current.mode === "prompt" && !overlayHoldsFocus()) view.focus();
    });
    return () => {
      cancelAnimationFrame(frame);
      const text = view.state.doc.toString();
      setLeafInputDraft(leafId, text);
      setLeafInputActive(leafId, text !== "");
      setLeafInputFocus(leafId, null);
      setList(CLOSED_LIST);
    };
  }, [leafId, setList]);

  // ---- mode, focus, looks --------------------------------------------------------------------------------

  useEffect(() => {
    const view = viewRef.current;
    if (!view) return;
    view.dispatch({ effects: readOnly.current.reconfigure(EditorState.readOnly.of(mode !== "prompt")) });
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
      <PromptChips leafId={leafId} mode={mode} cwd={props.cwd} />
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

function HistoryList({ items, selected, onChoose, onHover }: HistoryListProps) {
  const listEl = useRef<HTMLUListElement>(null);
  useEffect(() => {
    const el = listEl.current?.children[selected] as HTMLElement | undefined;
    el?.scrollIntoView?.({ block: "nearest" });
  }, [selected, items]);
  return (
    <div
      className="absolute bottom-full left-0 z-20 mb-1 flex max-h-72 w-[min(40rem,100%)] flex-col overflow-hidden rounded-md border bg-popover text-popover-foreground shadow-md"
      data-tavro-history-list=""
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
