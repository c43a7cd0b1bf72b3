// Everything the main window sets up before its first render, in order: the borderless mark,
// the old terminal sessions closed, the launch directory, then the stores that hold the first tab
// and the window's lifecycle, and the quit guard.
import { prefsStore } from "../../lib/prefs";
import { setCloseGuard } from "../window-start";
import { trackRecentTabs } from "../workbench/recent-tabs";
import { initWorkbenchTabs } from "../workbench/store";
import { disposeLeaf } from "../../terminal";
import { startMainPage } from "./boot";
import { initLifecycle } from "./lifecycle";
import { windowLifecycleDeps } from "./window-deps";

// Command-block terminals need the block view and the input bar; until the page has them, new
// terminals open as plain terminals whatever `terminalEnhanced` says.
export const BLOCK_VIEW_AVAILABLE = false;

export function newTerminalsUseBlocks(): boolean {
  return BLOCK_VIEW_AVAILABLE && prefsStore.getState().terminalEnhanced;
}

export async function startMainWindow(): Promise<void> {
  const { launchDir } = await startMainPage();
  const tabs = initWorkbenchTabs({
    initialCwd: launchDir,
    terminalEnhanced: newTerminalsUseBlocks,
    disposeLeaf,
  });
  trackRecentTabs(tabs);
  const life = initLifecycle(windowLifecycleDeps(), launchDir);
  setCloseGuard(() => life.quitGuard());
}
