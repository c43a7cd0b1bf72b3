// The input bar before its editor has come: a plain text field drawn in the editor's font and
// colours, with the leaf's saved text. It takes typing at once and runs the line on Enter; keys
// that need the editor (completion, history, readline's keys) wait, in order, for the editor,
// which the first key, click or paste asks for. The editor then takes the text, the caret and the
// focus from here, and plays the waiting keys.
import { type ClipboardEvent, type CSSProperties, type KeyboardEvent, type Ref, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef } from "react";
import { prefsStore } from "../../lib/prefs";
import type { LeafId } from "../../panes/leaf-id";
import { overlayHoldsFocus } from "../../ui/menu-guard";
import { afterFrames } from "../frame-wait";
import * as historyCalls from "../history";
import { leafInputDraft, setLeafInputActive, setLeafInputDraft, setLeafInputEdit, setLeafInputFocus } from "../leaves/leaf-input";
import { leafSelection } from "../leaves/leaf-queries";
import { type BarEdit, type BlockMode, getLeaf } from "../leaves/leaf-registry";
import { isModifierKey } from "../typeahead";
import { barLook } from "./bar-look";

/** A key as the editor will be handed it. */
export interface WaitingKey {
  kind: "key";
  key: string;
  code: string;
  keyCode: number;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

/** What reached the field after a key it left to the editor: played into the editor in order. */
export type WaitingInput = WaitingKey | { kind: "edit"; text: string; how: BarEdit };

/** What the editor takes over; the field lets go of the leaf once it has handed this over. */
export interface LightHandOver {
  text: string;
  anchor: number;
  head: number;
  focused: boolean;
  waiting: WaitingInput[];
}

export interface LightFieldHandle {
  handOver(): LightHandOver;
  /** Runs `then` now, or once an input method's composition in the field has ended. */
  whenSettled(then: () => void): void;
}

export interface LightFieldInputs {
  leafId: LeafId;
  mode: BlockMode;
  focused: boolean;
  submit: (text: string) => void;
  interrupt: () => void;
}

interface LightFieldProps extends LightFieldInputs {
  handle: Ref<LightFieldHandle>;
  themeKey: string;
  placeholder: string;
  /** The user needs the editor. */
  need: () => void;
}

type KeyUse = "type" | "run" | "interrupt" | "field" | "editor";

const RUN_KEYS = new Set(["j", "m", "o"]);
const FIELD_KEYS = new Set(["Backspace", "Delete", "ArrowLeft", "ArrowRight", "Home", "End"]);

/** Who deals with a key while nothing waits: the field itself, or the editor once it is there. */
function keyUse(ev: globalThis.KeyboardEvent): KeyUse {
  const { key, ctrlKey, altKey, metaKey, shiftKey } = ev;
  if (!ctrlKey && !altKey && !metaKey) {
    if ([...key].length === 1 && key >= " " && key !== "\x7f") return "type";
    if (key === "Enter" && !shiftKey) return "run";
    if (FIELD_KEYS.has(key)) return "field";
    return "editor";
  }
  if (ctrlKey && !altKey && !metaKey && !shiftKey) {
    if (key === "c") return "interrupt";
    if (RUN_KEYS.has(key)) return "run";
  }
  return "editor";
}

export function LightField({ handle, leafId, mode, focused, themeKey, placeholder, need, ...rest }: LightFieldProps) {
  const field = useRef<HTMLTextAreaElement>(null);
  const latest = useRef({ leafId, mode, focused, ...rest });
  latest.current = { leafId, mode, focused, ...rest };
  const waiting = useRef<WaitingInput[]>([]);
  const handed = useRef(false);
  const composing = useRef(false);
  const settled = useRef<(() => void) | null>(null);
  const activeWait = useRef<(() => void) | null>(null);

  const fontFamily = prefsStore((s) => s.terminalFontFamily);
  const fontSize = prefsStore((s) => s.terminalFontSize);
  const zoom = prefsStore((s) => s.zoomLevel);
  const look = useMemo(barLook, [themeKey, fontFamily, fontSize, zoom]);

  const atPrompt = () => (getLeaf(latest.current.leafId)?.block.mode ?? latest.current.mode) === "prompt";

  // The field grows with its lines as the editor does; whether it holds text moves the pane's hint
  // once the frame that shows the key is drawn, as the editor does it.
  const changed = (el: HTMLTextAreaElement) => {
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
    if (activeWait.current !== null) return;
    activeWait.current = afterFrames(1, () => {
      const timer = setTimeout(() => {
        activeWait.current = null;
        if (!handed.current) setLeafInputActive(latest.current.leafId, el.value !== "");
      }, 0);
      activeWait.current = () => clearTimeout(timer);
    });
  };

  const insert = (el: HTMLTextAreaElement, text: string) => {
    el.setRangeText(text, el.selectionStart, el.selectionEnd, "end");
    changed(el);
  };

  const edit = (el: HTMLTextAreaElement, text: string, how: BarEdit) => {
    need();
    if (waiting.current.length > 0) {
      waiting.current.push({ kind: "edit", text, how });
      return;
    }
    if (how === "insert") return insert(el, text);
    const head = el.selectionDirection === "backward" ? el.selectionStart : el.selectionEnd;
    const caret = how === "replace" ? text.length : head + text.length;
    el.value = how === "replace" ? text : text + el.value;
    el.setSelectionRange(caret, caret);
    changed(el);
  };

  const run = (el: HTMLTextAreaElement) => {
    const text = el.value;
    if (text.trim() === "") return;
    historyCalls.record(text);
    el.value = "";
    changed(el);
    latest.current.submit(text);
  };

  useImperativeHandle(handle, () => ({
    handOver() {
      handed.current = true;
      const el = field.current!;
      const backward = el.selectionDirection === "backward";
      return {
        text: el.value,
        anchor: backward ? el.selectionEnd : el.selectionStart,
        head: backward ? el.selectionStart : el.selectionEnd,
        focused: el.ownerDocument.activeElement === el,
        waiting: waiting.current.splice(0),
      };
    },
    whenSettled(then) {
      if (composing.current) settled.current = then;
      else then();
    },
  }));

  useLayoutEffect(() => {
    const el = field.current!;
    el.value = leafInputDraft(leafId);
    el.setSelectionRange(el.value.length, el.value.length);
    if (el.value.includes("\n")) changed(el);
    setLeafInputFocus(leafId, () => el.focus());
    setLeafInputEdit(leafId, (text, how) => edit(el, text, how));
    const frame = requestAnimationFrame(() => {
      if (latest.current.focused && latest.current.mode === "prompt" && !overlayHoldsFocus()) el.focus();
    });
    return () => {
      cancelAnimationFrame(frame);
      activeWait.current?.();
      activeWait.current = null;
      // Handed over: the editor holds the leaf now.
      if (handed.current) return;
      // Keys left to the editor were typed for this leaf: they go with it.
      waiting.current = [];
      setLeafInputDraft(leafId, el.value);
      setLeafInputActive(leafId, el.value !== "");
      setLeafInputFocus(leafId, null);
      setLeafInputEdit(leafId, null);
    };
  }, [leafId]);

  useEffect(() => {
    if (mode === "prompt" && focused && !overlayHoldsFocus()) field.current?.focus();
  }, [mode, focused]);

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const ev = event.nativeEvent;
    if (isModifierKey(ev.key)) return;
    need();
    if (ev.isComposing || ev.keyCode === 229) return;
    const el = event.currentTarget;
    const use = waiting.current.length > 0 ? "editor" : keyUse(ev);
    if (use === "field") {
      // Moving is the field's own; deleting waits for the prompt, as typing does.
      if (!atPrompt() && (ev.key === "Backspace" || ev.key === "Delete")) event.preventDefault();
      return;
    }
    event.preventDefault();
    if (use === "interrupt") {
      latest.current.interrupt();
      el.value = "";
      changed(el);
    } else if (use === "editor") {
      const { key, code, keyCode, ctrlKey, shiftKey, altKey, metaKey } = ev;
      waiting.current.push({ kind: "key", key, code, keyCode, ctrlKey, shiftKey, altKey, metaKey });
    } else if (atPrompt()) {
      if (use === "type") insert(el, ev.key);
      else run(el);
    }
  };

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    need();
    if (waiting.current.length === 0) return;
    event.preventDefault();
    waiting.current.push({ kind: "edit", text: event.clipboardData.getData("text/plain"), how: "insert" });
  };

  // A copy with nothing selected in the field copies the selected block.
  const onCopy = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const el = event.currentTarget;
    if (el.selectionStart !== el.selectionEnd) return;
    const selected = leafSelection(latest.current.leafId);
    if (selected === null) return;
    event.preventDefault();
    event.clipboardData.setData("text/plain", selected);
  };

  return (
    <textarea
      ref={field}
      data-tavro-light-field=""
      rows={1}
      spellCheck={false}
      autoComplete="off"
      autoCorrect="off"
      autoCapitalize="off"
      aria-label={placeholder}
      placeholder={placeholder}
      // The placeholder keeps to one line however narrow the pane, as the editor's does.
      className="block min-w-0 flex-1 resize-none overflow-y-auto border-0 bg-transparent p-0 outline-none selection:bg-[var(--bar-selection)] placeholder:text-[rgba(128,128,128,0.5)] placeholder-shown:overflow-hidden placeholder-shown:text-ellipsis placeholder-shown:whitespace-pre"
      style={
        {
          fontFamily: look.fontFamily,
          fontSize: `${look.fontSize}px`,
          lineHeight: 1.5,
          maxHeight: "200px",
          color: look.theme.foreground ?? "inherit",
          caretColor: look.theme.cursor ?? "inherit",
          "--bar-selection": look.theme.selectionBackground ?? "rgba(255,255,255,0.15)",
        } as CSSProperties
      }
      onKeyDown={onKeyDown}
      onBeforeInput={(event) => {
        if (!atPrompt()) event.preventDefault();
      }}
      onInput={(event) => changed(event.currentTarget)}
      onMouseDown={need}
      onPaste={onPaste}
      onDrop={need}
      onCompositionStart={() => {
        composing.current = true;
        need();
      }}
      onCompositionEnd={() => {
        composing.current = false;
        const then = settled.current;
        settled.current = null;
        then?.();
      }}
      onCopy={onCopy}
    />
  );
}
