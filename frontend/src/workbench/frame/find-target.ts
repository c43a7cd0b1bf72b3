// What the title bar's find box searches: the active terminal pane's search add-on, the active
// editor, or the active history view's commit filter; else nothing.
import { useSyncExternalStore } from "react";
import { SEARCH_DECORATIONS } from "../../terminal";
import {
  type EditorHandle,
  editorHandles,
  type HistorySearchHandle,
  historySearches,
  type TerminalSearch,
  terminalHandles,
  terminalSearches,
} from "../model/handles";
import type { LeafId, WorkbenchTab } from "../../panes/types";

export type FindTarget =
  | { kind: "terminal"; key: string; leafId: LeafId; search: TerminalSearch }
  | { kind: "editor"; key: string; tabId: number; editor: EditorHandle }
  | { kind: "history"; key: string; tabId: number; history: HistorySearchHandle };

export function findTargetOf(tab: WorkbenchTab | undefined): FindTarget | null {
  if (tab?.kind === "terminal") {
    const search = terminalSearches.get(tab.activeLeafId);
    return search ? { kind: "terminal", key: `t${tab.activeLeafId}`, leafId: tab.activeLeafId, search } : null;
  }
  if (tab?.kind === "editor") {
    const editor = editorHandles.get(tab.id);
    return editor ? { kind: "editor", key: `e${tab.id}`, tabId: tab.id, editor } : null;
  }
  if (tab?.kind === "git-history") {
    const history = historySearches.get(tab.id);
    return history ? { kind: "history", key: `h${tab.id}`, tabId: tab.id, history } : null;
  }
  return null;
}

let version = 0;
const listeners = new Set<() => void>();
const bump = () => {
  version += 1;
  for (const l of listeners) l();
};
terminalSearches.subscribe(bump);
editorHandles.subscribe(bump);
historySearches.subscribe(bump);

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Re-renders the caller whenever a search add-on or an editor handle comes or goes. */
export function useHandleVersion(): number {
  return useSyncExternalStore(subscribe, () => version);
}

/** Types into the target: a terminal searches as the text grows; an editor or the history takes it as its query. */
export function typeInto(target: FindTarget, text: string): void {
  if (target.kind === "terminal") {
    if (text === "") target.search.clearDecorations();
    else target.search.findNext(text, { incremental: true, decorations: SEARCH_DECORATIONS });
  } else if (target.kind === "history") {
    if (text === "") target.history.clearQuery();
    else target.history.setQuery(text);
  } else if (text === "") {
    target.editor.clearQuery();
  } else {
    target.editor.setQuery(text);
  }
}

export function step(target: FindTarget, text: string, backwards: boolean): void {
  if (target.kind === "terminal") {
    if (text === "") return;
    const options = { decorations: SEARCH_DECORATIONS };
    if (backwards) target.search.findPrevious(text, options);
    else target.search.findNext(text, options);
  } else if (target.kind === "history") {
    // The history filters as the text changes; there is nothing to step through.
  } else if (backwards) {
    target.editor.findPrevious();
  } else {
    target.editor.findNext();
  }
}

export function clearTarget(target: FindTarget): void {
  if (target.kind === "terminal") target.search.clearDecorations();
  else if (target.kind === "history") target.history.clearQuery();
  else target.editor.clearQuery();
}

export function focusTarget(target: FindTarget): void {
  if (target.kind === "terminal") terminalHandles.get(target.leafId)?.focus();
  else if (target.kind === "editor") target.editor.focus();
}
