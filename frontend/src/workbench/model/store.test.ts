import { describe, expect, it, vi } from "vitest";
import { tabLabel } from "./labels";
import { leafIds } from "../../panes/pane-tree";
import { createWorkbenchStore } from "./store";
import type { EditorTab, LeafId, TerminalTab, WorkbenchTab } from "../../panes/types";
import { asLeafId as l } from "../../panes/leaf-id";

function setup(disposeLeaf = vi.fn()) {
  const store = createWorkbenchStore({ initialCwd: "/home/u/proj", terminalEnhanced: () => false, disposeLeaf });
  store.getState().markBooted();
  return { store, s: () => store.getState(), disposeLeaf };
}

const term = (tabs: WorkbenchTab[], id: number) => tabs.find((t) => t.id === id) as TerminalTab;
const ids = (tabs: WorkbenchTab[]) => tabs.map((t) => t.id);

describe("ids and the first tab", () => {
  it("starts with tab 1 / leaf 2 and hands out 4 next", () => {
    const store = createWorkbenchStore({ initialCwd: "/p", terminalEnhanced: () => true });
    const first = term(store.getState().tabs, 1);
    expect(first).toMatchObject({ cold: true, title: "shell", cwd: "/p", blocks: true, activeLeafId: 2, spaceId: "default" });
    expect(store.getState().allocId()).toBe(4);
  });
  it("keeps the first tab cold until booted, then wakes it", () => {
    const store = createWorkbenchStore();
    store.getState().setActiveId(1);
    expect(store.getState().tabs[0]?.cold).toBe(true);
    store.getState().markBooted();
    expect(store.getState().tabs[0]?.cold).toBeUndefined();
  });
});

describe("panes", () => {
  it("refuses a fifth pane", () => {
    const { s } = setup();
    const results = [1, 2, 3, 4].map(() => s().splitActivePane(1, "row"));
    expect(results.slice(0, 3).every((r) => typeof r === "number")).toBe(true);
    expect(results[3]).toBeNull();
    expect(leafIds(term(s().tabs, 1).paneTree)).toHaveLength(4);
  });

  it("allocates the split id before the new leaf, which becomes active in the tab's cwd", () => {
    const { s } = setup();
    const leaf = s().splitActivePane(1, "col");
    expect(leaf).toBe(5);
    const tab = term(s().tabs, 1);
    expect(tab.activeLeafId).toBe(5);
    expect(tab.paneTree).toMatchObject({ kind: "split", id: 4, dir: "col", children: [{ id: 2 }, { id: 5, cwd: "/home/u/proj" }] });
  });

  it.each([
    { close: "active 2 of [1,[2,3]]", active: 2, want: 3 },
    { close: "active 3 of [1,[2,3]]", active: 3, want: 2 },
  ])("closing $close", ({ active, want }) => {
    const { s } = setup();
    // [2, [5, 7]] in ids: leaf 2 is "1", leaf 5 is "2", leaf 7 is "3".
    const two = s().splitActivePane(1, "row")!;
    const three = s().splitActivePane(1, "col")!;
    const map: Record<number, LeafId> = { 2: two, 3: three };
    s().focusPane(1, map[active]!);
    expect(s().closeActivePane(1)).toBe(false);
    expect(term(s().tabs, 1).activeLeafId).toBe(map[want]);
  });

  it("keeps the active leaf when another pane closes, and disposes the closed one", () => {
    const { s, disposeLeaf } = setup();
    const b = s().splitActivePane(1, "row")!;
    s().focusPane(1, l(2));
    s().closePaneByLeaf(b);
    expect(term(s().tabs, 1).activeLeafId).toBe(2);
    expect(term(s().tabs, 1).paneTree).toEqual({ kind: "leaf", id: 2, cwd: "/home/u/proj" });
    expect(disposeLeaf).toHaveBeenCalledWith(b);
  });

  it("closing the last pane closes the tab when it has a neighbour", () => {
    const { s, disposeLeaf } = setup();
    const t = s().newTab("/x");
    const leaf = term(s().tabs, t).activeLeafId;
    expect(s().closeActivePane(t)).toBe(true);
    expect(ids(s().tabs)).toEqual([1]);
    expect(s().activeId).toBe(1);
    expect(disposeLeaf).toHaveBeenCalledWith(leaf);
  });

  it("focus copies the leaf's directory to the tab; setLeafCwd only moves the tab for the active leaf", () => {
    const { s } = setup();
    const b = s().splitActivePane(1, "row")!;
    s().setLeafCwd(l(2), "/elsewhere");
    expect(term(s().tabs, 1).cwd).toBe("/home/u/proj");
    s().focusPane(1, l(2));
    expect(term(s().tabs, 1).cwd).toBe("/elsewhere");
    s().focusNextPaneInTab(1, 1);
    expect(term(s().tabs, 1).activeLeafId).toBe(b);
  });

  it.each(["center", "left"] as const)("swapPaneLeaves %s puts the dragged leaf first and makes it active", (zone) => {
    const { s } = setup();
    const b = s().splitActivePane(1, "row")!;
    s().focusPane(1, l(2));
    s().swapPaneLeaves(1, b, l(2), zone);
    const tab = term(s().tabs, 1);
    expect(leafIds(tab.paneTree)).toEqual([b, 2]);
    expect(tab.activeLeafId).toBe(b);
  });
});

describe("closing tabs", () => {
  it("never closes the only tab of its space", () => {
    const { s } = setup();
    s().newTabInSpace("other", "/o");
    s().closeTab(1);
    expect(ids(s().tabs)).toHaveLength(2);
  });

  it("activates the neighbour and re-parents file tabs to the first remaining bar tab", () => {
    const { s } = setup();
    const t2 = s().newTab("/b"); // active: file tabs open under it
    const f = s().openFileTab("/b/a.ts");
    expect((s().tabs.find((t) => t.id === f) as EditorTab).parentTabId).toBe(t2);
    s().setActiveId(t2);
    s().closeTab(t2);
    expect(s().activeId).toBe(1);
    expect((s().tabs.find((t) => t.id === f) as EditorTab).parentTabId).toBe(1);
  });

  it("closeAiDiffTab marks a lonely diff approved instead of closing it", () => {
    const { s } = setup();
    s().openAiDiffTab({ path: "/p/x.ts", originalContent: "", proposedContent: "y", approvalId: "a1", isNewFile: false });
    const id = s().tabs[1]!.id;
    s().moveTabToSpace(id, "lonely");
    s().closeAiDiffTab("a1");
    expect(s().tabs.find((t) => t.id === id)).toMatchObject({ status: "approved" });
  });

  it("a lonely diff that was rejected keeps saying so when its approval closes", () => {
    const { s } = setup();
    s().openAiDiffTab({ path: "/p/x.ts", originalContent: "", proposedContent: "y", approvalId: "a1", isNewFile: false });
    const id = s().tabs[1]!.id;
    s().moveTabToSpace(id, "lonely");
    s().setAiDiffStatus("a1", "rejected");
    s().closeAiDiffTab("a1");
    expect(s().tabs.find((t) => t.id === id)).toMatchObject({ status: "rejected" });
  });
});

describe("provisional file tabs", () => {
  it("three provisional opens leave one tab at the first one's place, showing the last file", () => {
    const { s } = setup();
    s().newTab("/b");
    const first = s().openFileTab("/p/a.ts", false);
    s().openFileTab("/p/pinned.ts", true);
    s().openFileTab("/p/b.ts", false);
    const last = s().openFileTab("/p/c.ts", false);
    const editors = s().tabs.filter((t): t is EditorTab => t.kind === "editor");
    expect(editors.map((e) => [e.path, e.preview])).toEqual([
      ["/p/c.ts", true],
      ["/p/pinned.ts", false],
    ]);
    expect(last).not.toBe(first);
    expect(s().activeId).toBe(last);
  });

  it("a dirty provisional tab is pinned, so the next provisional open appends", () => {
    const { s } = setup();
    const a = s().openFileTab("/p/a.ts", false);
    s().updateTab(a, { dirty: true });
    s().openFileTab("/p/b.ts", false);
    expect(s().tabs.filter((t) => t.kind === "editor").map((t) => (t as EditorTab).path)).toEqual(["/p/a.ts", "/p/b.ts"]);
  });

  it("pin opens reuse and pin a provisional tab of the same path", () => {
    const { s } = setup();
    const a = s().openFileTab("/p/a.ts", false);
    expect(s().openFileTab("/p/a.ts")).toBe(a);
    expect((s().tabs.find((t) => t.id === a) as EditorTab).preview).toBe(false);
  });

  it.each([
    { dirty: false, want: "markdown" },
    { dirty: true, want: "editor" },
  ])("rendered view of a markdown editor (dirty $dirty) -> $want, keeping its parent", ({ dirty, want }) => {
    const { s } = setup();
    const e = s().openFileTab("/p/README.md");
    s().updateTab(e, { dirty });
    s().setMarkdownView(e, "rendered");
    expect(s().tabs.find((t) => t.id === e)).toMatchObject({ kind: want, parentTabId: 1 });
  });
});

describe("moving tabs", () => {
  function barWithFiles() {
    const ctx = setup();
    const { s } = ctx;
    const t2 = s().newTab("/2");
    s().openFileTab("/f1");
    const t3 = s().newTab("/3");
    s().openFileTab("/f2");
    const t4 = s().newTab("/4");
    return { ...ctx, t2, t3, t4 };
  }
  const bar = (tabs: WorkbenchTab[]) => tabs.filter((t) => t.kind === "terminal").map((t) => t.id);

  it("dragging the first bar tab into the gap between the second and third leaves it second", () => {
    const { s, t2, t3, t4 } = barWithFiles();
    s().reorderTabByGap(1, 2);
    expect(bar(s().tabs)).toEqual([t2, 1, t3, t4]);
    expect(s().tabs.filter((t) => t.kind === "editor")).toHaveLength(2);
  });

  it.each([
    { gap: 0, name: "own gap before" },
    { gap: 1, name: "own gap after" },
  ])("a drop in its $name changes nothing", ({ gap }) => {
    const { s } = barWithFiles();
    const before = s().tabs;
    s().reorderTabByGap(1, gap);
    expect(s().tabs).toBe(before);
  });

  it("clamps the gap to the end of the bar", () => {
    const { s, t2, t3, t4 } = barWithFiles();
    s().reorderTabByGap(1, 99);
    expect(bar(s().tabs)).toEqual([t2, t3, t4, 1]);
  });

  it.each([
    { name: "active with a neighbour stays in its space", extra: true, follow: false },
    { name: "the only tab of its space asks the caller to follow", extra: false, follow: true },
  ])("moveTabToSpace: $name", ({ extra, follow }) => {
    const { s } = setup();
    if (extra) {
      s().newTab("/2");
      s().setActiveId(1);
    }
    expect(s().moveTabToSpace(1, "sp-x")).toBe(follow);
    expect(s().tabs.find((t) => t.id === 1)?.spaceId).toBe("sp-x");
    expect(s().activeId === 1).toBe(follow);
  });

  it("reorderTab into another space takes that space and its place", () => {
    const { s } = setup();
    const o = s().newTabInSpace("other", "/o");
    s().newTab("/2");
    s().setActiveId(1);
    expect(s().reorderTab(1, o, "top")).toBe(false);
    expect(s().tabs.map((t) => [t.id, t.spaceId])[0]).toEqual([1, "other"]);
    expect(s().activeId).not.toBe(1);
  });

  it("removeTabsForSpace gives an empty fallback space a cold terminal and disposes the leaves", () => {
    const { s, disposeLeaf } = setup();
    s().newTabInSpace("doomed", "/d");
    s().moveTabToSpace(1, "doomed");
    s().removeTabsForSpace("doomed", "fallback", "/root/here");
    expect(s().tabs).toHaveLength(1);
    expect(s().tabs[0]).toMatchObject({ spaceId: "fallback", title: "here", cwd: "/root/here" });
    // Active once booted, so it wakes at once.
    expect(s().tabs[0]).not.toHaveProperty("cold");
    expect(s().activeId).toBe(s().tabs[0]!.id);
    expect(disposeLeaf).toHaveBeenCalledWith(2);
  });
});

describe("labels and patches", () => {
  it.each([
    { patch: { customTitle: "build" }, label: "build" },
    { patch: { customTitle: "" }, label: "proj" },
  ])("custom title $patch.customTitle -> $label", ({ patch, label }) => {
    const { s } = setup();
    s().updateTab(1, { customTitle: "x" });
    s().updateTab(1, patch);
    expect(tabLabel(s().tabs[0]!)).toBe(label);
  });

  it.each([
    { url: "http://localhost:5173/app", title: "localhost:5173" },
    { url: "not a url", title: "not a url" },
    { url: "", title: "preview" },
  ])("preview of '$url' is titled $title", ({ url, title }) => {
    const { s } = setup();
    const id = s().newPreviewTab(url);
    expect(s().tabs.find((t) => t.id === id)?.title).toBe(title);
  });

  it("resetWorkspace replaces every space's tabs with one live terminal", () => {
    const { s, disposeLeaf } = setup();
    s().newTabInSpace("b", "/b");
    s().resetWorkspace("/home/new");
    expect(s().tabs).toHaveLength(1);
    expect(s().tabs[0]).toMatchObject({ kind: "terminal", title: "shell", cwd: "/home/new", spaceId: "default" });
    expect(s().tabs[0]).not.toHaveProperty("blocks");
    expect(disposeLeaf).toHaveBeenCalledTimes(2);
  });
});

describe("opening paths", () => {
  it("markdown opens rendered, other files in an editor; a line waits for the editor to register", async () => {
    const { openPath, openPathAtLine } = await import("./open-path");
    const { editorHandles } = await import("./handles");
    const { store, s } = setup();
    const md = openPath(store, "/p/README.MD");
    expect(s().tabs.find((t) => t.id === md)?.kind).toBe("markdown");
    const ts = openPathAtLine(store, "/p/a.ts", 42);
    const gotoLine = vi.fn();
    editorHandles.set(ts, { gotoLine } as never);
    expect(gotoLine).toHaveBeenCalledWith(42);
  });

  it("a renamed folder carries the editors under it along", () => {
    const { s } = setup();
    const a = s().openFileTab("/p/old/a.ts");
    const b = s().openFileTab("/p/older.ts");
    const md = s().newMarkdownTab("/p/old/README.md");
    s().pathMoved("/p/old", "/p/new");
    expect(s().tabs.find((t) => t.id === a)).toMatchObject({ path: "/p/new/a.ts", title: "a.ts" });
    expect(s().tabs.find((t) => t.id === b)).toMatchObject({ path: "/p/older.ts" });
    expect(s().tabs.find((t) => t.id === md)).toMatchObject({ path: "/p/new/README.md", title: "README.md" });
  });
});
