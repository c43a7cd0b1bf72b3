// @vitest-environment happy-dom
import { type ChangeSpec, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { caretOffDuringRedraw, shellLanguage, typeCharacters } from "./shell-editor";

describe("the caret across a redraw", () => {
  let view: EditorView | null = null;
  // happy-dom announces a selection change at once, inside the editor's update; a page does it
  // later. The editor reads the selection itself here.
  const unheard = (event: Event) => event.stopImmediatePropagation();
  beforeEach(() => window.addEventListener("selectionchange", unheard, true));
  afterEach(() => {
    window.removeEventListener("selectionchange", unheard, true);
    vi.restoreAllMocks();
    view?.dom.parentElement?.remove();
    view?.destroy();
    view = null;
  });

  function focused(doc: string, at: number): EditorView {
    const parent = document.body.appendChild(document.createElement("div"));
    view = new EditorView({ parent, state: EditorState.create({ doc, selection: { anchor: at }, extensions: [shellLanguage, caretOffDuringRedraw] }) });
    view.focus();
    view.dispatch({ selection: { anchor: at } });
    return view;
  }

  const caret = (v: EditorView) => {
    const selection = document.getSelection()!;
    return selection.rangeCount === 1 && selection.isCollapsed ? v.posAtDOM(selection.focusNode!, selection.focusOffset) : null;
  };

  it.each<[string, string, number, ChangeSpec, number]>([
    ["the first key into an empty line", "", 0, { from: 0, insert: "x" }, 1],
    ["the line emptied", "x", 1, { from: 0, to: 1 }, 0],
    ["the text after the cursor killed", "echo one", 4, { from: 4, to: 8 }, 4],
    ["a quoted word begun", "echo ", 5, { from: 5, insert: '"a' }, 7],
  ])("%s: the page's selection is let go while the text redraws and is back at the cursor", (_what, doc, at, change, head) => {
    const v = focused(doc, at);
    expect(v.hasFocus).toBe(true);
    expect(caret(v)).toBe(at);
    const released = vi.spyOn(Selection.prototype, "removeAllRanges");
    v.dispatch({ changes: change, selection: { anchor: head }, userEvent: "input" });
    expect(released).toHaveBeenCalled();
    expect(caret(v)).toBe(head);
  });

  it.each<[string, (v: EditorView) => void]>([
    ["the editor is not focused", (v) => v.contentDOM.blur()],
    ["an input method composes", (v) => v.contentDOM.dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true }))],
  ])("leaves the page's selection alone while %s", (_what, prepare) => {
    const v = focused("echo", 4);
    prepare(v);
    const released = vi.spyOn(Selection.prototype, "removeAllRanges");
    v.dispatch({ changes: { from: 4, insert: " x" } });
    expect(released).not.toHaveBeenCalled();
  });
});

describe("plain characters typed into the bar", () => {
  let view: EditorView | null = null;
  afterEach(() => {
    view?.dom.parentElement?.remove();
    view?.destroy();
    view = null;
  });

  it.each<[string, KeyboardEventInit, string]>([
    ["a letter", { key: "x" }, "echo xone"],
    ["a capital", { key: "X", shiftKey: true }, "echo Xone"],
    ["a space", { key: " " }, "echo  one"],
    ["a character outside the BMP", { key: "😀" }, "echo 😀one"],
    // Everything else takes the usual way (keymaps, the web view's editing, an input method).
    ["Ctrl and a letter", { key: "x", ctrlKey: true }, "echo one"],
    ["Alt and a letter", { key: "x", altKey: true }, "echo one"],
    ["a dead key", { key: "Dead" }, "echo one"],
    ["a key an input method composes", { key: "x", isComposing: true }, "echo one"],
    ["Enter", { key: "Enter" }, "echo one"],
  ])("%s", (_what, init, doc) => {
    const parent = document.body.appendChild(document.createElement("div"));
    const types: string[] = [];
    view = new EditorView({
      parent,
      state: EditorState.create({ doc: "echo one", selection: { anchor: 5 }, extensions: [typeCharacters] }),
      dispatchTransactions: (trs, v) => {
        for (const tr of trs) if (tr.docChanged) types.push(tr.isUserEvent("input.type") ? "input.type" : "other");
        v.update(trs);
      },
    });
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    view.contentDOM.dispatchEvent(event);
    expect(view.state.doc.toString()).toBe(doc);
    // A typed key is the editor's own: the page must not type it a second time.
    expect(event.defaultPrevented).toBe(doc !== "echo one");
    expect(types).toEqual(doc !== "echo one" ? ["input.type"] : []);
  });

  it("replaces the selected text", () => {
    const parent = document.body.appendChild(document.createElement("div"));
    view = new EditorView({ parent, state: EditorState.create({ doc: "echo one", selection: { anchor: 5, head: 8 }, extensions: [typeCharacters] }) });
    view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "2", bubbles: true, cancelable: true }));
    expect(view.state.doc.toString()).toBe("echo 2");
    expect(view.state.selection.main.head).toBe(6);
  });
});
