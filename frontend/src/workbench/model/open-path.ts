// Opening a path from the explorer, search hits and language-server navigation.
import { isMarkdownFile } from "./derive";
import { gotoLineInTab } from "./handles";
import type { WorkbenchStore } from "./store";

/** Markdown files open in the rendered view, any other file in an editor. */
export function openPath(store: WorkbenchStore, path: string, pin = true): number {
  return isMarkdownFile(path) ? store.getState().newMarkdownTab(path) : store.getState().openFileTab(path, pin);
}

/** Opens a path pinned in an editor (markdown included) and moves it to a line. */
export function openPathAtLine(store: WorkbenchStore, path: string, line: number): number {
  const tabId = store.getState().openFileTab(path, true);
  gotoLineInTab(tabId, line);
  return tabId;
}
