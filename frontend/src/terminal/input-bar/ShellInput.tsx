// The command editor that stands in for the shell's prompt in a block-mode terminal: shell
// colouring, a faded suggestion from the history, the history list on Up, completion of
// command names, paths and words, and the row of chips above it. Loaded on demand with the
// block view, so the editor's code stays out of the first load.
import { closeCompletion } from "@codemirror/autocomplete";
import { placeholder } from "@codemirror/view";
import { type ClipboardEvent, useEffect, useLayoutEffect, useRef } from "react";
import { useT } from "../../i18n";
import { prefsStore } from "../../lib/prefs";
import type { LeafId } from "../../panes/leaf-id";
import { overlayHoldsFocus } from "../../ui/menu-guard";
import { leafInputDraft, setLeafInputActive, setLeafInputDraft, setLeafInputEdit, setLeafInputFocus } from "../leaves/leaf-input";
import { leafSelection } from "../leaves/leaf-queries";
import type { BlockMode } from "../leaves/leaf-registry";
import { HistoryList, useHistoryList } from "./HistoryList";
import { PromptChips } from "./PromptChips";
import { replaceAll } from "./shell-editor";
import { CLOSED_LIST } from "./suggest";
import { lookExtensions, useBarEditor } from "./use-bar-editor";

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

export default function ShellInput(props: ShellInputProps) {
  const { leafId, mode, focused, themeKey } = props;
  const t = useT();
  const host = useRef<HTMLDivElement>(null);
  const latest = useRef(props);
  latest.current = props;

  const { list, listRef, setList } = useHistoryList();
  const { viewRef, look, placeholderText } = useBarEditor(host, latest, listRef, setList);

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
