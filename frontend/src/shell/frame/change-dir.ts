// Changing a terminal's directory on the user's behalf: a quoted `cd` line typed into the pane.
import { native } from "../../lib/native";
import { prefsStore } from "../../lib/prefs";
import { type LeafId, typeIntoLeaf } from "../../terminal";
import { cdCommandLine, type ShellFlavor, shellFlavor } from "../../terminal/quote";
import { terminalHandles } from "../workbench/handles";
import type { WorkbenchStore } from "../workbench/store";

let defaultShell: Promise<string> | null = null;

/** The flavor of the shell new terminals run: the chosen one, else the system default. */
export async function terminalShellFlavor(): Promise<ShellFlavor> {
  const chosen = prefsStore.getState().terminalShell;
  if (chosen) return shellFlavor(chosen);
  defaultShell ??= native.ptyShellName().catch(() => "sh");
  return shellFlavor(await defaultShell);
}

/** Runs `cd <dir>` at a leaf's prompt and focuses it; false when nothing was typed. */
export async function changeLeafDir(leafId: LeafId, dir: string): Promise<boolean> {
  const line = cdCommandLine(dir, await terminalShellFlavor());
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
