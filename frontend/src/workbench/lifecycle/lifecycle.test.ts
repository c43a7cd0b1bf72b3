import { describe, expect, it, vi } from "vitest";
import type { WorkspaceEnv } from "../../lib/workspace-store";
import { terminalHandles } from "../model/handles";
import { leafIds } from "../../panes/pane-tree";
import { createWorkbenchStore } from "../model/store";
import type { TerminalTab } from "../../panes/types";
import { type BootNative, resolveLaunchDir, startMainPage } from "./boot";
import { createLifecycle, type LifecycleDeps, UNSAVED_BEFORE_SWITCH } from "./lifecycle";
import { asLeafId as l } from "../../panes/leaf-id";

function setup(overrides: Partial<LifecycleDeps> = {}) {
  const disposed: number[] = [];
  const tabs = createWorkbenchStore({ initialCwd: "/w", terminalEnhanced: () => false, disposeLeaf: (id) => disposed.push(id) });
  tabs.getState().markBooted();
  let env: WorkspaceEnv = { kind: "local" };
  const busy = new Set<number>();
  const destroyWindow = vi.fn();
  const deps: LifecycleDeps = {
    tabs: () => tabs,
    leafBusy: async (leaf) => busy.has(leaf),
    disposeLeaf: (id) => disposed.push(id),
    currentEnv: () => env,
    setEnv: (e) => {
      env = e;
    },
    homeOf: async (e) => (e.kind === "wsl" ? `/wsl/${e.distro}/home` : "/home/u"),
    authorize: async (p) => p,
    workspaceCurrentDir: async () => "/w",
    destroyWindow,
    ...overrides,
  };
  const life = createLifecycle(deps, "/w");
  const s = () => tabs.getState();
  return { life, tabs, s, busy, disposed, destroyWindow, env: () => env };
}

const terminalIds = (tabs: { kind: string; id: number }[]) => tabs.filter((t) => t.kind === "terminal").map((t) => t.id);

/** The start's native calls, each answered by `answer` with the command's name. */
function bootCalls(answer: (cmd: string) => Promise<never>): BootNative {
  return {
    getLaunchDir: () => answer("get_launch_dir"),
    workspaceCurrentDir: () => answer("workspace_current_dir"),
    ptyCloseAll: () => answer("pty_close_all"),
  };
}

describe("page start", () => {
  it.each([
    { answers: { get_launch_dir: "/from/args", workspace_current_dir: "/cwd" }, want: "/from/args" },
    { answers: { get_launch_dir: null, workspace_current_dir: "/cwd" }, want: "/cwd" },
    { answers: { get_launch_dir: new Error("x"), workspace_current_dir: "/cwd" }, want: "/cwd" },
    { answers: { get_launch_dir: null, workspace_current_dir: new Error("y") }, want: null },
  ])("launch directory $want", async ({ answers, want }) => {
    expect(await resolveLaunchDir(bootCalls(async (cmd) => {
      const value = (answers as Record<string, unknown>)[cmd];
      if (value instanceof Error) throw value.message;
      return value as never;
    }), false)).toBe(want);
  });

  it("turns backslashes into slashes only for Windows paths", async () => {
    const call = bootCalls(async () => "C:\\work\\app" as never);
    expect(await resolveLaunchDir(call, true)).toBe("C:/work/app");
    expect(await resolveLaunchDir(call, false)).toBe("C:\\work\\app");
  });

  it("closes old sessions while it asks for the launch directory, waits for both, and shrugs off a failure", async () => {
    const order: string[] = [];
    let asked: () => void = () => {};
    const launchAsked = new Promise<void>((resolve) => (asked = resolve));
    const call = bootCalls(async (cmd) => {
      order.push(cmd);
      // The close answers only once the launch directory has been asked for: no round trip waits for the other.
      if (cmd === "pty_close_all") return launchAsked.then(() => order.push("closed")).then(() => Promise.reject("gone"));
      if (cmd === "get_launch_dir") asked();
      return (cmd === "get_launch_dir" ? "/l" : null) as never;
    });
    const mark = vi.fn(() => order.push("mark"));
    expect(await startMainPage(call, mark)).toEqual({ launchDir: "/l" });
    expect(order).toEqual(["mark", "pty_close_all", "get_launch_dir", "closed"]);
  });

  it("loads the home folder and the start directory, and resolves even when both fail", async () => {
    const ok = setup();
    await ok.life.loadDirectories();
    expect(ok.life.store.getState()).toMatchObject({ homeDir: "/home/u", startDir: "/w", startDirResolved: true });

    const failing = setup({
      homeOf: () => Promise.reject("no home"),
      workspaceCurrentDir: () => Promise.reject("no cwd"),
    });
    await failing.life.loadDirectories();
    expect(failing.life.store.getState()).toMatchObject({ homeDir: null, startDir: null, startDirResolved: true });
  });
});

describe("closing a tab", () => {
  it("does nothing for the only tab of its space", async () => {
    const { life, s, busy } = setup();
    busy.add(2);
    await life.handleClose(1);
    expect(s().tabs).toHaveLength(1);
    expect(life.store.getState().pendingRunning).toBeNull();
  });

  it("asks before closing a terminal whose pane runs a program; cancel keeps it, confirm closes it", async () => {
    const { life, s, busy, disposed } = setup();
    const second = s().newTab("/w");
    const tab = s().tabs.find((t) => t.id === second) as TerminalTab;
    const newLeaf = s().splitActivePane(second, "row")!;
    busy.add(newLeaf);

    await life.handleClose(second);
    expect(life.store.getState().pendingRunning).toBe(second);
    expect(terminalIds(s().tabs)).toContain(second);
    life.cancelPending("running");
    expect(life.store.getState().pendingRunning).toBeNull();
    expect(terminalIds(s().tabs)).toContain(second);

    await life.handleClose(second);
    life.confirmPending("running");
    expect(terminalIds(s().tabs)).toEqual([1]);
    expect(disposed).toEqual(expect.arrayContaining([tab.activeLeafId, newLeaf]));
  });

  it("asks before closing one busy pane of a split; an idle pane closes at once", async () => {
    const { life, s, busy, disposed } = setup();
    const tabId = s().tabs[0]!.id;
    const busyLeaf = s().splitActivePane(tabId, "col")!;
    const idleLeaf = s().splitActivePane(tabId, "row")!;
    busy.add(busyLeaf);
    const leaves = () => leafIds((s().tabs[0] as TerminalTab).paneTree);

    await life.handleClosePane(busyLeaf);
    expect(life.store.getState().pendingPane).toBe(busyLeaf);
    expect(leaves()).toContain(busyLeaf);
    life.cancelPending("pane");
    expect(life.store.getState().pendingPane).toBeNull();
    expect(leaves()).toContain(busyLeaf);

    await life.handleClosePane(busyLeaf);
    life.confirmPending("pane");
    expect(leaves()).not.toContain(busyLeaf);
    expect(disposed).toContain(busyLeaf);

    await life.handleClosePane(idleLeaf);
    expect(life.store.getState().pendingPane).toBeNull();
    expect(leaves()).toHaveLength(1);
  });

  it("closes an idle terminal at once, and a failing check counts as idle", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { life, s } = setup({ leafBusy: () => Promise.reject("no session") });
    const second = s().newTab("/w");
    await life.handleClose(second);
    expect(terminalIds(s().tabs)).toEqual([1]);
    expect(error).toHaveBeenCalledWith("[tavro] pty_has_foreground_process failed for leaf", expect.any(Number), "no session");
  });

  it("holds a dirty editor for confirmation and closes clean ones of a group at once", () => {
    const { life, s } = setup();
    const a = s().openFileTab("/w/a.ts");
    const b = s().openFileTab("/w/b.ts");
    const c = s().openFileTab("/w/c.ts");
    s().updateTab(b, { dirty: true });
    void life.handleClose(b);
    expect(life.store.getState().pendingUnsaved).toBe(b);

    life.cancelPending("unsaved");
    life.handleCloseGroup([a, b, c]);
    expect(s().tabs.map((t) => t.id)).toEqual([1, b]);
    expect(life.store.getState().pendingGroup).toEqual([b]);
    life.confirmPending("group");
    expect(s().tabs.map((t) => t.id)).toEqual([1]);
  });

  it("closes the clean editors of a deleted folder and asks once for the dirty ones", () => {
    const { life, s } = setup();
    const paths = ["/w/src/a.ts", "/w/src/b.ts", "/w/src/c.ts", "/w/src/d.ts", "/w/srcx.ts", "/w/src"];
    const ids = paths.map((p) => s().openFileTab(p));
    for (const id of ids.slice(1, 4)) s().updateTab(id, { dirty: true });
    life.handlePathDeleted("/w/src");
    // a.ts and the folder's own tab went at once; srcx.ts is not inside the folder.
    expect(s().tabs.map((t) => t.id)).toEqual([1, ...ids.slice(1, 5)]);
    expect(life.store.getState().pendingDeleted).toEqual(ids.slice(1, 4));
  });
});

describe("quit guard", () => {
  it("lets an idle window close and remembers the answer", async () => {
    const { life, busy } = setup();
    expect(await life.quitGuard()).toBe(true);
    busy.add(2);
    expect(await life.quitGuard()).toBe(true);
  });

  it("asks when a program runs in any space; Quit Anyway destroys the window", async () => {
    const { life, s, busy, destroyWindow } = setup();
    s().setActiveSpaceForNewTabs("other");
    const tabId = s().newTab("/w");
    busy.add(leafIds((s().tabs.find((t) => t.id === tabId) as TerminalTab).paneTree)[0]!);
    expect(await life.quitGuard()).toBe(false);
    expect(life.store.getState().quitShown).toBe(true);
    life.cancelQuit();
    expect(life.store.getState().quitShown).toBe(false);
    expect(destroyWindow).not.toHaveBeenCalled();

    expect(await life.quitGuard()).toBe(false);
    life.confirmQuit();
    expect(destroyWindow).toHaveBeenCalledTimes(1);
    expect(await life.quitGuard()).toBe(true);
  });
});

describe("closing the window with unsaved edits", () => {
  function dirtyWindow(save: (id: number) => Promise<boolean>) {
    const saved: number[] = [];
    const t = setup({
      saveEditor: async (id) => {
        saved.push(id);
        return save(id);
      },
    });
    const a = t.s().openFileTab("/w/a.ts");
    const b = t.s().openFileTab("/w/b.ts");
    t.s().setActiveSpaceForNewTabs("other");
    const c = t.s().openFileTab("/w/c.ts");
    t.s().updateTab(a, { dirty: true });
    t.s().updateTab(c, { dirty: true });
    return { ...t, saved, a, b, c };
  }

  it("asks about the dirty editors of every space; Cancel keeps the window and the edits", async () => {
    const { life, s, a, c, destroyWindow, saved } = dirtyWindow(async () => true);
    expect(await life.quitGuard()).toBe(false);
    expect(life.store.getState().pendingQuitUnsaved).toEqual([a, c]);
    // A second close while the question is up asks nothing new.
    expect(await life.quitGuard()).toBe(false);
    life.cancelQuitUnsaved();
    expect(life.store.getState().pendingQuitUnsaved).toBeNull();
    expect(destroyWindow).not.toHaveBeenCalled();
    expect(saved).toEqual([]);
    expect(s().tabs.filter((t) => t.kind === "editor" && t.dirty).map((t) => t.id)).toEqual([a, c]);
  });

  it.each([
    { answer: "save", saves: true, closes: true },
    { answer: "dontSave", saves: false, closes: true },
  ] as const)("$answer goes on closing (saving first: $saves)", async ({ answer, saves, closes }) => {
    const { life, a, c, destroyWindow, saved } = dirtyWindow(async () => true);
    await life.quitGuard();
    if (answer === "save") await life.saveAndQuit();
    else await life.discardAndQuit();
    expect(saved).toEqual(saves ? [a, c] : []);
    expect(destroyWindow).toHaveBeenCalledTimes(closes ? 1 : 0);
    expect(life.store.getState()).toMatchObject({ pendingQuitUnsaved: null, quitConfirmed: true });
  });

  it.each([
    // The first editor cannot write its file; the second can.
    ["refused", () => {
      let asked = 0;
      return async () => ++asked > 1;
    }],
    ["failing", () => async () => Promise.reject(new Error("disk full"))],
  ])("keeps the window when a save is %s", async (_name, makeSave) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { life, destroyWindow } = dirtyWindow(makeSave());
    await life.quitGuard();
    await life.saveAndQuit();
    expect(destroyWindow).not.toHaveBeenCalled();
    expect(life.store.getState()).toMatchObject({ pendingQuitUnsaved: null, quitConfirmed: false });
    error.mockRestore();
  });

  it("asks about a running program after the edits are answered", async () => {
    const { life, s, busy, destroyWindow } = dirtyWindow(async () => true);
    const tabId = s().newTab("/w");
    busy.add(leafIds((s().tabs.find((t) => t.id === tabId) as TerminalTab).paneTree)[0]!);
    await life.quitGuard();
    await life.discardAndQuit();
    expect(life.store.getState().quitShown).toBe(true);
    expect(destroyWindow).not.toHaveBeenCalled();
    life.confirmQuit();
    expect(destroyWindow).toHaveBeenCalledTimes(1);
  });
});

describe("workspace environment", () => {
  const wsl: WorkspaceEnv = { kind: "wsl", distro: "Ubuntu" };

  it("changes nothing when the same environment is chosen", async () => {
    const { life, s } = setup();
    const before = s().tabs;
    expect(await life.switchWorkspace({ kind: "local" })).toBe(false);
    expect(s().tabs).toBe(before);
  });

  it("refuses while an editor has unsaved changes", async () => {
    const { life, s, env } = setup();
    s().updateTab(s().openFileTab("/w/a.ts"), { dirty: true });
    expect(await life.switchWorkspace(wsl)).toBe(false);
    expect(life.store.getState().alert).toBe(UNSAVED_BEFORE_SWITCH);
    expect(env()).toEqual({ kind: "local" });
  });

  it("reports a home folder that cannot be found and keeps the window as it was", async () => {
    const { life, env } = setup({ homeOf: () => Promise.reject("wsl.exe not found") });
    expect(await life.switchWorkspace(wsl)).toBe(false);
    expect(life.store.getState().alert).toBe("wsl.exe not found");
    expect(env()).toEqual({ kind: "local" });
  });

  it("reduces every space to one terminal at the new home and disposes the old sessions", async () => {
    const { life, s, disposed, env } = setup();
    s().setActiveSpaceForNewTabs("other");
    s().newTab("/x");
    terminalHandles.set(l(2), { write: () => {}, focus: () => {}, getBuffer: () => null, getSelection: () => null });
    expect(await life.switchWorkspace(wsl)).toBe(true);
    expect(env()).toEqual(wsl);
    expect(s().tabs).toHaveLength(1);
    expect(s().tabs[0]).toMatchObject({ kind: "terminal", cwd: "/wsl/Ubuntu/home" });
    expect(disposed).toEqual(expect.arrayContaining([2]));
    expect(terminalHandles.get(l(2))).toBeUndefined();
    expect(life.store.getState()).toMatchObject({ homeDir: "/wsl/Ubuntu/home", startDir: "/wsl/Ubuntu/home" });
  });

  it("adopting sets the environment and answers its home, or null when it has none", async () => {
    const { life, env } = setup();
    expect(await life.adoptWorkspaceEnv(wsl)).toBe("/wsl/Ubuntu/home");
    expect(env()).toEqual(wsl);
    const failing = setup({ homeOf: () => Promise.reject("x") });
    expect(await failing.life.adoptWorkspaceEnv(wsl)).toBeNull();
    expect(failing.env()).toEqual(wsl);
    expect(failing.life.store.getState().homeDir).toBeNull();
  });
});
