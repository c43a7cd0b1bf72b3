import { afterEach, describe, expect, it, vi } from "vitest";
import { createWorkbenchStore, type WorkbenchStore } from "../model/store";
import type { TerminalTab, WorkbenchTab } from "../../panes/types";
import { findLeaf, leafIds } from "../../panes/pane-tree";
import { bootSpaces, type BootDeps } from "./boot";
import { planSave, startLayoutSaver } from "./persistence";
import { restoreSpace, snapshotSpace } from "./snapshot";
import { createSpaceActions } from "./space-actions";
import { createSpacesStore, newSpaceId, type SpacesStore } from "./spaces-store";
import { LOCAL_ENV, type Space, type SpaceState, type SpacesFile } from "./types";
import { asLeafId as l } from "../../panes/leaf-id";

/** The store plugin's file as the page sees it: keys and values, kept in memory. */
function memoryFile(initial: Record<string, unknown> = {}) {
  const data = new Map<string, unknown>(Object.entries(structuredClone(initial)));
  const file: SpacesFile = {
    entries: async () => [...data.entries()].map(([k, v]): [string, unknown] => [k, structuredClone(v)]),
    set: async (k, v) => void data.set(k, structuredClone(v)),
    delete: async (k) => data.delete(k),
  };
  return { file, data };
}

const space = (id: string, root: string | null = null): Space => ({ id, name: id, root, env: LOCAL_ENV, createdAt: 1, updatedAt: 1 });

function world(initial: Record<string, unknown> = {}) {
  const { file, data } = memoryFile(initial);
  const workbench = createWorkbenchStore({ initialCwd: "/launch", terminalEnhanced: () => false });
  const spaces = createSpacesStore({ file, now: () => 1000 });
  const deps: BootDeps = {
    file,
    workbench,
    spaces,
    startDir: "/start",
    homeDir: "/home/u",
    defaultEnv: () => LOCAL_ENV,
    adoptEnv: vi.fn(async () => "/home/u"),
    authorize: vi.fn(async () => null),
  };
  return { file, data, workbench, spaces, deps };
}

const terms = (w: WorkbenchStore) => w.getState().tabs.filter((t): t is TerminalTab => t.kind === "terminal");

describe("snapshot and restore", () => {
  it("round-trips a split terminal with fresh ids, the active pane, its cwd and each pane's shell", () => {
    const wb = createWorkbenchStore({ initialCwd: "/p", terminalEnhanced: () => true });
    const s = wb.getState;
    s().markBooted();
    s().setLeafCwd(l(2), "/one");
    s().setLeafShell(l(2), "/usr/bin/zsh");
    const two = s().splitActivePane(1, "row")!;
    s().setLeafCwd(two, "/two");
    const three = s().splitActivePane(1, "col")!;
    s().setLeafCwd(three, "/three");
    s().setLeafShell(three, "");
    s().focusPane(1, two);
    s().updateTab(1, { customTitle: "work" });
    const editor = s().openFileTab("/p/a.ts");
    s().newPrivateTab("/secret");
    s().openAiDiffTab({ path: "/p/x", originalContent: "", proposedContent: "", approvalId: "a", isNewFile: true });
    s().setActiveId(editor);

    const saved = JSON.parse(JSON.stringify(snapshotSpace(s().tabs, s().activeId, true, undefined))) as SpaceState;
    expect(saved.tabs.map((t) => t.kind)).toEqual(["terminal", "editor"]);
    expect(saved.activeTabIndex).toBe(1);
    expect(saved.tabs[1]).toEqual({ kind: "editor", path: "/p/a.ts", parentIndex: 0 });

    let next = 100;
    const restored = restoreSpace(saved, "sp-b", () => ++next);
    const [term, ed] = restored.tabs as [TerminalTab, WorkbenchTab];
    const original = s().tabs[0] as TerminalTab;
    const strip = (n: unknown): unknown => JSON.parse(JSON.stringify(n), (k, v: unknown) => (k === "id" ? undefined : v));
    expect(strip(term.paneTree)).toEqual(strip(original.paneTree));
    expect(leafIds(term.paneTree).every((id) => id > 100)).toBe(true);
    // Leaves first, the tab id last.
    const treeIds = JSON.stringify(term.paneTree).match(/"id":\d+/g)!.map((m) => Number(m.slice(5)));
    expect(Math.max(...treeIds)).toBeLessThan(term.id);
    expect(term).toMatchObject({ cold: true, spaceId: "sp-b", cwd: "/two", customTitle: "work", title: "work", blocks: true });
    expect(leafIds(term.paneTree).indexOf(term.activeLeafId)).toBe(1);
    // A split runs the shell of the pane it came from; "" is the system's default shell.
    expect(leafIds(term.paneTree).map((id) => findLeaf(term.paneTree, id)?.shell)).toEqual(["/usr/bin/zsh", "/usr/bin/zsh", ""]);
    expect(ed).toMatchObject({ kind: "editor", parentTabId: term.id, cold: true, dirty: false, preview: false });
    expect(restored.activeTab).toBe(ed);
  });

  it.each([
    { name: "split with no children becomes a bare leaf", tree: { kind: "split", dir: "row", children: [] }, leaves: 1, cwd: undefined },
    { name: "split with one child is that child", tree: { kind: "split", dir: "row", children: [{ kind: "leaf", cwd: "/a" }] }, leaves: 1, cwd: "/a" },
  ])("$name", ({ tree, leaves, cwd }) => {
    const r = restoreSpace({ tabs: [{ kind: "terminal", tree }], activeTabIndex: 0 }, "s", (() => { let n = 0; return () => ++n; })());
    const t = r.tabs[0] as TerminalTab;
    expect(leafIds(t.paneTree)).toHaveLength(leaves);
    expect(t.cwd).toBe(cwd);
    expect(t.title).toBe(cwd ? "a" : "shell");
  });

  it("drops broken and unknown snapshots, and restores nothing from a non-array", () => {
    let n = 0;
    const r = restoreSpace(
      { tabs: [{ kind: "terminal", tree: { kind: "split", dir: "diagonal", children: [] } }, { kind: "git-history" }, { kind: "preview", url: "" }, 7], activeTabIndex: 2 },
      "s",
      () => ++n,
    );
    expect(r.tabs.map((t) => [t.kind, t.title])).toEqual([["preview", "preview"]]);
    expect(r.activeTab?.kind).toBe("preview");
    expect(restoreSpace({ tabs: "nope" }, "s", () => ++n).tabs).toEqual([]);
  });
});

describe("boot", () => {
  it("first start writes one Default space and no state", async () => {
    const w = world();
    await bootSpaces(w.deps);
    expect(w.data.get("spaces")).toEqual([{ id: "default", name: "Default", root: "/start", env: LOCAL_ENV, createdAt: 1000, updatedAt: 1000 }]);
    expect(w.data.get("activeId")).toBe("default");
    expect([...w.data.keys()].filter((k) => k.startsWith("state:"))).toEqual([]);
    expect(w.workbench.getState().tabs.map((t) => t.id)).toEqual([1]);
    expect(w.workbench.getState().booted).toBe(true);
    expect(w.spaces.getState()).toMatchObject({ hydrated: true, activeId: "default" });
  });

  it("a stored active id naming no space activates the first; a space without state gets a cold terminal", async () => {
    const w = world({ spaces: [space("a"), space("b")], activeId: "gone", "state:b": { tabs: [{ kind: "preview", url: "http://x" }], activeTabIndex: 0 } });
    await bootSpaces(w.deps);
    const { tabs, activeId } = w.workbench.getState();
    expect(w.spaces.getState().activeId).toBe("a");
    expect(tabs.map((t) => [t.spaceId, t.kind])).toEqual([
      ["b", "preview"],
      ["a", "terminal"],
    ]);
    const fresh = tabs[1] as TerminalTab;
    expect(fresh).toMatchObject({ cwd: "/home/u", title: "u" });
    expect(activeId).toBe(fresh.id);
    // Active after boot, so it is no longer cold; the other space's tab stays cold.
    expect(fresh.cold).toBeUndefined();
    expect(tabs[0]!.cold).toBe(true);
    expect(w.deps.adoptEnv).toHaveBeenCalledWith(LOCAL_ENV);
  });

  it("authorizes each distinct restored directory once and survives a failing file", async () => {
    const w = world({
      spaces: [space("a")],
      activeId: "a",
      "state:a": { tabs: [{ kind: "terminal", tree: { kind: "split", dir: "row", children: [{ kind: "leaf", cwd: "/x" }, { kind: "leaf", cwd: "/x" }, { kind: "leaf", cwd: "/y", active: true }] } }], activeTabIndex: 0 },
    });
    await bootSpaces(w.deps);
    expect(vi.mocked(w.deps.authorize).mock.calls.map((c) => c[0]).sort()).toEqual(["/x", "/y"]);
    expect(terms(w.workbench)[0]!.cwd).toBe("/y");

    const broken = world();
    broken.deps.file = { ...broken.file, entries: async () => Promise.reject(new Error("disk")) };
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    await bootSpaces(broken.deps);
    expect(err).toHaveBeenCalledWith("[tavro] spaces boot failed:", expect.any(Error));
    expect(broken.workbench.getState().booted).toBe(true);
    expect(broken.spaces.getState().hydrated).toBe(false);
  });
});

describe("saving", () => {
  afterEach(() => vi.useRealTimers());

  async function running(initial: Record<string, unknown>) {
    const w = world(initial);
    await bootSpaces(w.deps);
    const saver = startLayoutSaver({ workbench: w.workbench, spaces: w.spaces, file: w.file });
    const actions = createSpaceActions({
      workbench: w.workbench,
      spaces: w.spaces,
      currentEnv: () => LOCAL_ENV,
      homeDir: () => "/home/u",
      adoptEnv: async () => "/home/u",
    });
    const unfollow = actions.followActiveSpace();
    return { ...w, saver, actions, unfollow };
  }

  /** What the next start would show: space id to its restored tab kinds. */
  async function restart(data: Map<string, unknown>) {
    const w = world(Object.fromEntries(data));
    await bootSpaces(w.deps);
    const out: Record<string, string[]> = {};
    for (const t of w.workbench.getState().tabs) (out[t.spaceId] ??= []).push(t.kind === "terminal" ? `terminal:${t.cwd}` : t.kind);
    return out;
  }

  it("writes only changed spaces, 3 s after the last change", async () => {
    vi.useFakeTimers();
    const r = await running({ spaces: [space("a"), space("b")], activeId: "a", "state:b": { tabs: [{ kind: "preview", url: "u" }], activeTabIndex: 0 } });
    const writes = vi.spyOn(r.file, "set");
    r.saver.saveNow(); // the first save writes every space that has tabs
    expect(writes.mock.calls.map((c) => c[0])).toEqual(["state:b", "state:a"]);
    writes.mockClear();
    r.workbench.getState().newTab("/n");
    vi.advanceTimersByTime(2999);
    r.workbench.getState().updateTab(r.workbench.getState().activeId, { customTitle: "t" });
    vi.advanceTimersByTime(2999);
    expect(writes).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(writes.mock.calls.map((c) => c[0])).toEqual(["state:a"]);
    writes.mockClear();
    r.saver.saveNow();
    expect(writes).not.toHaveBeenCalled();
    r.saver.stop();
    r.unfollow();
  });

  it("a window about to close gets the layout changed just before, without waiting for the timer", async () => {
    vi.useFakeTimers();
    const w = world({ spaces: [space("a")], activeId: "a", "state:a": { tabs: [{ kind: "terminal", tree: { kind: "leaf", cwd: "/p", active: true } }], activeTabIndex: 0 } });
    await bootSpaces(w.deps);
    let closing: (() => void) | null = null;
    const off = vi.fn();
    const saver = startLayoutSaver({
      workbench: w.workbench,
      spaces: w.spaces,
      file: w.file,
      onWindowClosing: (handler) => {
        closing = handler;
        return off;
      },
    });
    w.workbench.getState().openFileTab("/p/notes.txt");
    expect(w.data.get("state:a")).toEqual({ tabs: [{ kind: "terminal", tree: { kind: "leaf", cwd: "/p", active: true } }], activeTabIndex: 0 });
    closing!();
    expect(await restart(w.data)).toEqual({ a: ["terminal:/p", "editor"] });
    saver.stop();
    expect(off).toHaveBeenCalledTimes(1);
  });

  it("a space emptied by moving its tabs away does not bring them back at the next start", async () => {
    const r = await running({
      spaces: [space("a"), space("b")],
      activeId: "a",
      "state:a": { tabs: [{ kind: "terminal", tree: { kind: "leaf", cwd: "/moved", active: true } }], activeTabIndex: 0 },
      "state:b": { tabs: [{ kind: "terminal", tree: { kind: "leaf", cwd: "/b", active: true } }], activeTabIndex: 0 },
    });
    const moved = terms(r.workbench).find((t) => t.cwd === "/moved")!;
    r.actions.moveTabToSpace(moved.id, "b");
    // It was the only tab of the active space: the window follows it.
    expect(r.spaces.getState().activeId).toBe("b");
    r.saver.stop();
    expect(r.data.get("state:a")).toEqual({ tabs: [], activeTabIndex: 0 });
    expect(await restart(r.data)).toEqual({ b: ["terminal:/moved", "terminal:/b"] });
    r.unfollow();
  });

  it("a space emptied by a reset of the workspace keeps its stored state", async () => {
    const r = await running({
      spaces: [space("a"), space("b")],
      activeId: "a",
      "state:b": { tabs: [{ kind: "terminal", tree: { kind: "leaf", cwd: "/b", active: true } }], activeTabIndex: 0 },
    });
    r.workbench.getState().resetWorkspace("/wsl/home");
    r.saver.stop();
    expect(r.data.get("state:b")).toEqual({ tabs: [{ kind: "terminal", tree: { kind: "leaf", cwd: "/b", active: true } }], activeTabIndex: 0 });
    r.unfollow();
  });

  it("closing all but one tab and restarting restores that tab only; private and AI diff tabs never return", async () => {
    const r = await running({ spaces: [space("a")], activeId: "a" });
    const s = r.workbench.getState;
    const t2 = s().newTab("/two");
    s().newPrivateTab("/secret");
    s().openAiDiffTab({ path: "/x", originalContent: "", proposedContent: "", approvalId: "q", isNewFile: false });
    s().closeTab(t2);
    r.saver.stop();
    expect(await restart(r.data)).toEqual({ a: ["terminal:/home/u"] });
    r.unfollow();
  });

  it("deleting the active space activates the first remaining one, giving it a terminal at its root", async () => {
    const r = await running({ spaces: [space("a"), space("b", "/b/root")], activeId: "a" });
    r.actions.deleteSpace("a");
    expect(r.spaces.getState().activeId).toBe("b");
    expect(r.data.has("state:a")).toBe(false);
    const tabs = r.workbench.getState().tabs;
    expect(tabs.map((t) => [t.spaceId, (t as TerminalTab).cwd])).toEqual([["b", "/b/root"]]);
    r.actions.deleteSpace("b");
    expect(r.spaces.getState().spaces).toHaveLength(1);
    r.saver.stop();
    r.unfollow();
  });

  it("remembers the stored index for spaces that are not active", () => {
    const tab: WorkbenchTab = { id: 9, kind: "preview", spaceId: "x", title: "p", url: "u" };
    const plan = planSave({
      tabs: [tab, { ...tab, id: 10 }],
      activeId: 1,
      activeSpaceId: "other",
      spaceIds: new Set(["x"]),
      memory: new Map([["x", { text: "", index: 1 }]]),
      emptied: new Set(),
    });
    expect(plan.writes).toEqual([["x", { tabs: [{ kind: "preview", url: "u" }, { kind: "preview", url: "u" }], activeTabIndex: 1 }]]);
  });
});

describe("spaces store", () => {
  it.each([
    { ids: ["c", "a"], want: ["c", "a", "b"] },
    { ids: ["zz", "b"], want: ["b", "a", "c"] },
  ])("reorder $ids", ({ ids, want }) => {
    const { file } = memoryFile();
    const st: SpacesStore = createSpacesStore({ file });
    st.getState().hydrate([space("a"), space("b"), space("c")], "a", {});
    st.getState().reorder(ids);
    expect(st.getState().spaces.map((s) => s.id)).toEqual(want);
  });

  it("makes space ids of the documented shape", () => {
    expect(newSpaceId(1_700_000_000_000, () => 0.5)).toMatch(/^sp-[0-9a-z]+-[0-9a-z]{6}$/);
  });
});
