// Handles the mounted views register, by leaf id or tab id, so the window can reach them.
import type { SearchAddon } from "@xterm/addon-search";
import type { LeafId } from "../../panes/types";

export interface TerminalHandle {
  write: (text: string) => void;
  focus: () => void;
  getBuffer: (lines?: number) => string | null;
  getSelection: () => string | null;
}

export type TerminalSearch = Pick<SearchAddon, "findNext" | "findPrevious" | "clearDecorations">;

export interface EditorHandle {
  focus: () => void;
  getSelection: () => string | null;
  undo: () => void;
  redo: () => void;
  /** False when the editor kept its text (unsaved changes). */
  reload: () => boolean | void;
  gotoLine: (line: number) => void;
  findNext: () => void;
  findPrevious: () => void;
  setQuery: (text: string) => void;
  clearQuery: () => void;
  /** Saves the text; false when it could not be written. */
  save: () => Promise<boolean>;
  /** Opens the editor's own find panel and gives it the keyboard. */
  openSearch: () => void;
}

/** The history view's search, driven by the find box. */
export interface HistorySearchHandle {
  setQuery: (text: string) => void;
  clearQuery: () => void;
}

export interface PreviewHandle {
  /** False when the editor kept its text (unsaved changes). */
  reload: () => boolean | void;
  focusAddressBar: () => void;
  getUrl: () => string;
}

class Registry<K, V> {
  private readonly map = new Map<K, V>();
  private readonly listeners = new Set<(key: K, value: V | null) => void>();

  /** A view registers when it mounts and passes null when it unmounts. */
  set(key: K, value: V | null): void {
    if (value === null) this.map.delete(key);
    else this.map.set(key, value);
    for (const l of this.listeners) l(key, value);
  }
  get(key: K): V | undefined {
    return this.map.get(key);
  }
  delete(key: K): void {
    if (this.map.delete(key)) for (const l of this.listeners) l(key, null);
  }
  keys(): K[] {
    return [...this.map.keys()];
  }
  clear(): void {
    for (const key of this.keys()) this.delete(key);
  }
  subscribe(listener: (key: K, value: V | null) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

export const terminalHandles = new Registry<LeafId, TerminalHandle>();
export const terminalSearches = new Registry<LeafId, TerminalSearch>();
export const editorHandles = new Registry<number, EditorHandle>();
export const previewHandles = new Registry<number, PreviewHandle>();
export const historySearches = new Registry<number, HistorySearchHandle>();

/** Lines asked for before an editor registered its handle, applied when it does. */
const pendingLines = new Map<number, number>();

editorHandles.subscribe((tabId, handle) => {
  if (!handle) return;
  const line = pendingLines.get(tabId);
  if (line === undefined) return;
  pendingLines.delete(tabId);
  handle.gotoLine(line);
});

/** Moves an editor tab to a line now, or as soon as its editor registers. */
export function gotoLineInTab(tabId: number, line: number): void {
  const handle = editorHandles.get(tabId);
  if (handle) handle.gotoLine(line);
  else pendingLines.set(tabId, line);
}

export function forgetLeaf(leafId: LeafId): void {
  terminalHandles.delete(leafId);
  terminalSearches.delete(leafId);
}

export function forgetTab(tabId: number): void {
  editorHandles.delete(tabId);
  previewHandles.delete(tabId);
  historySearches.delete(tabId);
  pendingLines.delete(tabId);
}

/** Empties every registry (a switch of the workspace environment). */
export function clearAllHandles(): void {
  terminalHandles.clear();
  terminalSearches.clear();
  editorHandles.clear();
  previewHandles.clear();
  historySearches.clear();
  pendingLines.clear();
}

/** Focuses a preview's address bar as soon as its view has registered. */
export function focusPreviewAddressBar(tabId: number): void {
  const now = previewHandles.get(tabId);
  if (now) {
    now.focusAddressBar();
    return;
  }
  const stop = previewHandles.subscribe((id, handle) => {
    if (id !== tabId || !handle) return;
    stop();
    handle.focusAddressBar();
  });
}
