// Changing a terminal's directory on the user's behalf: a quoted `cd` line typed into the pane.
import { native } from "../../lib/native";
import { prefsStore } from "../../lib/prefs";
import { type LeafId, leafShell, typeIntoLeaf } from "../../terminal";
import { cdCommandLine, type ShellFlavor, shellFlavor } from "../../terminal/quote";
import { terminalHandles } from "../model/handles";
import type { WorkbenchStore } from "../model/store";

let defaultShell: Promise<string> | null = null;

/**
 * The flavor of a shell ("" for the system's default); without one, of the shell new terminals
 * run: the chosen one, else the system default.
 */
export async function terminalShellFlavor(shell: string | null = null): Promise<ShellFlavor> {
  const chosen = shell ?? prefsStore.getState().terminalShell;
  if (chosen) return shellFlavor(chosen);
  defaultShell ??= native.ptyShellName().catch(() => "sh");
  return shellFlavor(await defaultShell);
}

/** Runs `cd <dir>` at a leaf's prompt and focuses it; false when nothing was typed. */
export async function changeLeafDir(leafId: LeafId, dir: string): Promise<boolean> {
  // Quoted for the shell that pane runs, which need not be the one new terminals get.
  const line = cdCommandLine(dir, await terminalShellFlavor(leafShell(leafId)));
  if (line === null || !typeIntoLeaf(leafId, line.replace(/\r$/, ""), { submit: true })) return false;
  terminalHandles.get(leafId)?.focus();
  return true;
}

/** The active pane's leaf when the active tab is a terminal. */
export function activeTerminalLeaf(tabs: WorkbenchStore): LeafId | null {
  const { tabs: list, activeId } = tabs.getState();
  const tab = list.find((t) => t.id === activeId);
  return tab?.kind === "terminal" ? tab.activeLeafId : null;
}

/** Opens a terminal tab at a folder and, once it has started, changes into it there as well. */
export function revealInTerminal(tabs: WorkbenchStore, folder: string): void {
  const tabId = tabs.getState().newTab(folder);
  setTimeout(() => {
    const tab = tabs.getState().tabs.find((t) => t.id === tabId);
    if (tab?.kind === "terminal") void changeLeafDir(tab.activeLeafId, folder);
  }, 80);
}
