// Recently used tabs: ids of activated tabs, most recent first.
import { useStore } from "zustand";
import { createStore } from "zustand/vanilla";
import type { WorkbenchStore } from "./store";

/** The list after `activeId` was activated, keeping only ids that still exist. */
export function touchRecent(ids: readonly number[], activeId: number, existing: ReadonlySet<number>): number[] {
  const rest = ids.filter((id) => id !== activeId && existing.has(id));
  return existing.has(activeId) ? [activeId, ...rest] : rest;
}

export const recentTabsStore = createStore<{ ids: number[] }>()(() => ({ ids: [] }));

export function useRecentTabs(): number[] {
  return useStore(recentTabsStore, (s) => s.ids);
}

/** Follows the workbench's activations; answers the function that stops it. */
export function trackRecentTabs(workbench: WorkbenchStore): () => void {
  const apply = () => {
    const { tabs, activeId } = workbench.getState();
    const next = touchRecent(recentTabsStore.getState().ids, activeId, new Set(tabs.map((t) => t.id)));
    const prev = recentTabsStore.getState().ids;
    if (next.length !== prev.length || next.some((id, i) => id !== prev[i])) recentTabsStore.setState({ ids: next });
  };
  apply();
  return workbench.subscribe((s, prev) => {
    if (s.activeId !== prev.activeId || s.tabs !== prev.tabs) apply();
  });
}
