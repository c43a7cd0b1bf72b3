// The window title: the explorer root's folder name and the active tab's place or title.
import { APP_NAME } from "../../lib/app-info";
import { lastSegment } from "../model/labels";
import { findLeaf } from "../../panes/pane-tree";
import type { WorkbenchTab } from "../../panes/types";

/** The tab part: a terminal's active-pane folder (else its cwd's, else its title); other tabs' title. */
export function tabTitlePart(tab: WorkbenchTab | undefined): string {
  if (!tab) return "";
  if (tab.kind === "terminal") {
    const dir = findLeaf(tab.paneTree, tab.activeLeafId)?.cwd ?? tab.cwd;
    return dir ? lastSegment(dir) : tab.title;
  }
  return tab.title;
}

export function windowTitle(explorerRoot: string | null, activeTab: WorkbenchTab | undefined): string {
  const root = explorerRoot ? lastSegment(explorerRoot) : "";
  const tab = tabTitlePart(activeTab);
  if (root !== "" && tab !== "" && root !== tab) return `${root} — ${tab}`;
  return root || tab || APP_NAME;
}
