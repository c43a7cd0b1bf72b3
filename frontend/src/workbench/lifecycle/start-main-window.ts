// Everything the main window sets up before its first render, in order: the borderless mark,
// the old terminal sessions closed, the launch directory, then the stores that hold the first tab
// and the window's lifecycle, and the quit guard.
import { prefsStore } from "../../lib/prefs";
import { setCloseGuard } from "../window-start";
import { trackRecentTabs } from "../model/recent-tabs";
import { initWorkbenchTabs, workbenchTabs, type WorkbenchStore } from "../model/store";
import { native } from "../../lib/native";
import { disposeLeaf, firstTerminalOutput, keyboardMovesTo } from "../../terminal";
import { startMainPage } from "./boot";
import { initLifecycle } from "./lifecycle";
import { windowLifecycleDeps } from "./window-deps";

// New terminals open as command-block terminals when `terminalEnhanced` says so.
export const BLOCK_VIEW_AVAILABLE = true;

export function newTerminalsUseBlocks(): boolean {
  return BLOCK_VIEW_AVAILABLE && prefsStore.getState().terminalEnhanced;
}

// Settles once the window's stores exist.
let markStarted: () => void = () => {};
const started = new Promise<void>((resolve) => {
  markStarted = resolve;
});

export async function startMainWindow(): Promise<void> {
  // The first tab is made in the view the stored preference asks for, so the preferences are in
  // first (their load runs beside the page's start calls; defaults stand when it fails).
  const [{ launchDir }] = await Promise.all([
    startMainPage(),
    prefsStore
      .getState()
      .init()
      .catch(() => {}),
  ]);
  const tabs = initWorkbenchTabs({
    initialCwd: launchDir,
    terminalEnhanced: newTerminalsUseBlocks,
    disposeLeaf,
  });
  markStarted();
  trackRecentTabs(tabs);
  followActivePane(tabs, keyboardMovesTo);
  const life = initLifecycle(windowLifecycleDeps(), launchDir);
  setCloseGuard(() => life.quitGuard());
  reportUnsavedWork(tabs, (value) => {
    native.setUnsavedWork({ value }).catch((error: unknown) => console.warn("[tavro] set_unsaved_work failed:", error));
  });
}

/**
 * Settles when the main window has something to show: its first terminal's first output (so the
 * frame and the prompt appear together, never a blank terminal), or an active tab of another kind.
 */
export function mainWindowReady(
  tabs: () => WorkbenchStore = workbenchTabs,
  terminalOutput: Promise<void> = firstTerminalOutput,
): Promise<void> {
  const otherView = new Promise<void>((resolve) => {
    let unsubscribe: (() => void) | null = null;
    const check = () => {
      const { tabs: list, activeId } = tabs().getState();
      const active = list.find((t) => t.id === activeId);
      if (!active || active.kind === "terminal") return false;
      unsubscribe?.();
      resolve();
      return true;
    };
    // The store exists once the page's start has made it.
    void started.then(() => {
      if (!check()) unsubscribe = tabs().subscribe(() => void check());
    });
  });
  return Promise.race([terminalOutput, otherView]);
}

/**
 * Calls `moved` with the active pane's leaf whenever another terminal pane becomes the active one
 * (a new tab, a split, a tab switch), at once, before the next key is handled.
 */
export function followActivePane(tabs: WorkbenchStore, moved: (leaf: string) => void): () => void {
  const activeLeaf = () => {
    const { tabs: list, activeId } = tabs.getState();
    const tab = list.find((t) => t.id === activeId);
    return tab?.kind === "terminal" ? String(tab.activeLeafId) : null;
  };
  let last = activeLeaf();
  return tabs.subscribe(() => {
    const now = activeLeaf();
    if (now === last) return;
    last = now;
    if (now !== null) moved(now);
  });
}

/** Tells `report` whenever it changes whether any editor tab is dirty (the native side starts clean). */
export function reportUnsavedWork(tabs: WorkbenchStore, report: (value: boolean) => void): () => void {
  const dirty = () => tabs.getState().tabs.some((t) => t.kind === "editor" && t.dirty);
  let last = dirty();
  if (last) report(last);
  return tabs.subscribe(() => {
    const now = dirty();
    if (now === last) return;
    last = now;
    report(now);
  });
}
