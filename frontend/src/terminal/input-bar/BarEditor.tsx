// The input bar's command editor: shell colouring, a faded suggestion from the history, the
// history list on Up and completion of command names, paths and words. It comes when the user
// first needs it, and takes over from the light field what was typed before it came.
import { closeCompletion } from "@codemirror/autocomplete";
import { Transaction } from "@codemirror/state";
import { type EditorView, placeholder } from "@codemirror/view";
import { type ClipboardEvent, useEffect, useLayoutEffect, useRef } from "react";
import { prefsStore } from "../../lib/prefs";
import { overlayHoldsFocus } from "../../ui/menu-guard";
import { leafInputDraft, setLeafInputActive, setLeafInputDraft, setLeafInputEdit, setLeafInputFocus } from "../leaves/leaf-input";
import { leafSelection } from "../leaves/leaf-queries";
import type { BarEdit } from "../leaves/leaf-registry";
import { HistoryList, useHistoryList } from "./HistoryList";
import type { LightFieldInputs, LightHandOver, WaitingInput } from "./LightField";
import { replaceAll, setSuggestion } from "./shell-editor";
import { CLOSED_LIST } from "./suggest";
import { lookExtensions, useBarEditor } from "./use-bar-editor";

export interface BarEditorProps extends LightFieldInputs {
  themeKey: string;
  placeholder: string;
  cwd: () => string | null;
  /** What the light field holds, once: null when the editor came without one. */
  takeOver: () => LightHandOver | null;
  /** The editor holds the leaf now. */
  arrived: () => void;
}

function editInto(view: EditorView, text: string, how: BarEdit): void {
  if (how === "replace") replaceAll(view, text);
  else if (how === "front") {
    const keep = view.state.selection.main.head;
    view.dispatch({ changes: { from: 0, insert: text }, selection: { anchor: keep + text.length }, userEvent: "input.paste" });
  } else view.dispatch(view.state.replaceSelection(text), { userEvent: "input.paste", scrollIntoView: true });
}

/** Plays what waited for the editor, as if it had been there: keys go through its own handling. */
function playWaiting(view: EditorView, waiting: readonly WaitingInput[]): void {
  for (const input of waiting) {
    if (input.kind === "edit") {
      editInto(view, input.text, input.how);
      continue;
    }
    const { kind: _, keyCode, ...init } = input;
    const event = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true });
    Object.defineProperty(event, "keyCode", { value: keyCode });
    view.contentDOM.dispatchEvent(event);
  }
}

export default function BarEditor(props: BarEditorProps) {
  const { leafId, mode, focused, themeKey } = props;
  const host = useRef<HTMLDivElement>(null);
  const latest = useRef(props);
  latest.current = props;
  const first = useRef(true);

  const { list, listRef, setList } = useHistoryList();
  const { viewRef, look, placeholderText } = useBarEditor(host, latest, listRef, setList);

  // ---- the leaf it edits for ---------------------------------------------------------------------------

  useLayoutEffect(() => {
    const view = viewRef.current;
    if (!view) return;
    const handed = first.current ? latest.current.takeOver() : null;
    first.current = false;
    if (handed) {
      view.dispatch({
        changes: { from: 0, to: view.state.doc.length, insert: handed.text },
        selection: { anchor: handed.anchor, head: handed.head },
        effects: setSuggestion.of(""),
        annotations: Transaction.addToHistory.of(false),
      });
    } else replaceAll(view, leafInputDraft(leafId), { addToHistory: false });
    setLeafInputFocus(leafId, () => view.focus());
    setLeafInputEdit(leafId, (text, how) => editInto(view, text, how));
    latest.current.arrived();
    if (handed) {
      playWaiting(view, handed.waiting);
      if (handed.focused) view.focus();
    }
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

  useEffect(() => {
    viewRef.current?.dispatch({ effects: placeholderText.current.reconfigure(placeholder(props.placeholder)) });
  }, [props.placeholder]);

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
    <>
      <div ref={host} className="min-w-0 flex-1" onCopy={onCopy} />
      {list.open && (
        <HistoryList
          items={list.items}
          selected={list.selected}
          onChoose={choose}
          onHover={(index) => setList((s) => ({ ...s, selected: index }))}
        />
      )}
    </>
  );
}
