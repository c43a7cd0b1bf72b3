import { describe, expect, it } from "vitest";
import { createWorkbenchStore } from "../model/store";
import type { TerminalTab } from "../../panes/types";
import { followActivePane, reportUnsavedWork } from "./start-main-window";

function tabs() {
  const store = createWorkbenchStore({ initialCwd: "/w", terminalEnhanced: () => false, disposeLeaf: () => {} });
  store.getState().markBooted();
  return store;
}

const activeLeaf = (store: ReturnType<typeof tabs>) => {
  const s = store.getState();
  return String((s.tabs.find((t) => t.id === s.activeId) as TerminalTab).activeLeafId);
};

describe("the keyboard follows the active pane", () => {
  it("hears of a new tab, a split and a switch back at once, and of nothing else", () => {
    const store = tabs();
    const moved: string[] = [];
    followActivePane(store, (leaf) => moved.push(leaf));
    const first = activeLeaf(store);

    store.getState().newTab("/w");
    // Before anything else runs: the next key already finds the hold.
    expect(moved).toEqual([activeLeaf(store)]);
    const second = activeLeaf(store);
    store.getState().splitActivePane(store.getState().activeId, "row");
    const split = activeLeaf(store);
    store.getState().setActiveId(1);
    store.getState().openFileTab("/w/a.ts");
    expect(moved).toEqual([second, split, first]);
  });
});

describe("unsaved work", () => {
  it("is reported when the first editor turns dirty and when the last one is clean again", () => {
    const store = tabs();
    const reports: boolean[] = [];
    reportUnsavedWork(store, (v) => reports.push(v));
    const a = store.getState().openFileTab("/w/a.ts");
    const b = store.getState().openFileTab("/w/b.ts");
    store.getState().updateTab(a, { dirty: true });
    store.getState().updateTab(b, { dirty: true });
    store.getState().updateTab(a, { dirty: false });
    expect(reports).toEqual([true]);
    store.getState().closeTab(b);
    expect(reports).toEqual([true, false]);
  });
});
