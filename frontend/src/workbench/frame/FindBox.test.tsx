import { act } from "react";
import { setupReactRoot } from "../../test/react-root";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { editorHandles, terminalHandles, terminalSearches } from "../model/handles";
import { workbenchTabs } from "../model/store";
import { initialCore } from "../model/tab-ops";
import { registerActions } from "../../actions";
import { prefsStore } from "../../lib/prefs";
import { FindBox } from "./FindBox";
import { asLeafId as l } from "../../panes/leaf-id";
import { typeValue } from "../../test/input";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));


const dom = setupReactRoot();

function fakeSearch() {
  return { findNext: vi.fn(() => true), findPrevious: vi.fn(() => true), clearDecorations: vi.fn() };
}

beforeEach(() => {
  workbenchTabs().setState(initialCore("/p", false));
  workbenchTabs().getState().markBooted();
});

afterEach(() => {
  terminalSearches.clear();
  terminalHandles.clear();
  editorHandles.clear();
});

const input = () => dom.container.querySelector("input") as HTMLInputElement;

function type(value: string) {
  typeValue(input(), value);
}

function key(name: string, shiftKey = false) {
  act(() => {
    input().dispatchEvent(new KeyboardEvent("keydown", { key: name, shiftKey, bubbles: true, cancelable: true }));
  });
}

describe("find box", () => {
  it("searches the active pane as the text grows, steps with Enter, and hands focus back on Escape", () => {
    const search = fakeSearch();
    const focus = vi.fn();
    terminalSearches.set(l(2), search);
    terminalHandles.set(l(2), { write: vi.fn(), focus, getBuffer: () => null, getSelection: () => null });
    act(() => dom.root.render(<FindBox compact={false} />));
    // The binding shows once the action that focuses the box is there, and it is the user's.
    expect(input().placeholder).toBe("Search");
    let stop = () => {};
    act(() => {
      stop = registerActions([{ id: "search.focus", run: () => {} }]);
    });
    expect(input().placeholder).toMatch(/^Search \(.+F\)$/);
    act(() => prefsStore.setState({ shortcuts: { "search.focus": [{ key: "F3" }] } }));
    expect(input().placeholder).toBe("Search (F3)");
    act(() => {
      stop();
      prefsStore.setState({ shortcuts: {} });
    });
    type("err");
    expect(search.findNext).toHaveBeenLastCalledWith("err", expect.objectContaining({ incremental: true }));
    key("Enter");
    expect(search.findNext).toHaveBeenLastCalledWith("err", expect.not.objectContaining({ incremental: true }));
    key("Enter", true);
    expect(search.findPrevious).toHaveBeenCalledWith("err", expect.anything());
    type("");
    expect(search.clearDecorations).toHaveBeenCalledTimes(1);

    type("x");
    key("Escape");
    expect(search.clearDecorations).toHaveBeenCalledTimes(2);
    expect(input().value).toBe("");
    expect(focus).toHaveBeenCalled();
  });

  it("clears the old target when the active tab changes, and types into an editor as its query", () => {
    const search = fakeSearch();
    terminalSearches.set(l(2), search);
    const editor = {
      focus: vi.fn(),
      getSelection: () => null,
      undo: vi.fn(),
      redo: vi.fn(),
      reload: vi.fn(),
      gotoLine: vi.fn(),
      findNext: vi.fn(),
      findPrevious: vi.fn(),
      setQuery: vi.fn(),
      clearQuery: vi.fn(),
      save: vi.fn(async () => true),
      openSearch: vi.fn(),
    };
    act(() => dom.root.render(<FindBox compact={false} />));
    type("abc");
    act(() => {
      workbenchTabs().getState().openFileTab("/p/a.ts");
    });
    act(() => editorHandles.set(workbenchTabs().getState().activeId, editor));
    expect(search.clearDecorations).toHaveBeenCalled();
    type("needle");
    expect(editor.setQuery).toHaveBeenLastCalledWith("needle");
    key("Enter");
    expect(editor.findNext).toHaveBeenCalled();
  });

  it("is a button in a compact title bar until it is used", () => {
    act(() => dom.root.render(<FindBox compact />));
    expect(input()).toBeNull();
    const button = dom.container.querySelector('[data-testid="find-button"]') as HTMLButtonElement;
    act(() => button.click());
    expect(input()).not.toBeNull();
  });
});
