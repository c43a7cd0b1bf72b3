// The quick tab switcher (next and previous tab): its order and its steps.
import { useStore } from "zustand";
import { createStore } from "zustand/vanilla";
import type { WorkbenchTab } from "../../panes/types";

/**
 * The active tab, then the space's other tabs most recently used first, then those never
 * activated, in list order.
 */
export function switcherOrder(tabs: readonly WorkbenchTab[], activeId: number, spaceId: string, recent: readonly number[]): number[] {
  const own = tabs.filter((t) => t.spaceId === spaceId && t.id !== activeId).map((t) => t.id);
  const ownSet = new Set(own);
  const used = recent.filter((id) => ownSet.has(id));
  const usedSet = new Set(used);
  const head = tabs.some((t) => t.id === activeId) ? [activeId] : [];
  return [...head, ...used, ...own.filter((id) => !usedSet.has(id))];
}

export interface SwitchSession {
  order: number[];
  index: number;
}

/** One step: the first builds the order (nothing with fewer than two entries), later ones wrap. */
export function stepSwitch(session: SwitchSession | null, order: () => number[], delta: 1 | -1): SwitchSession | null {
  if (session) {
    const n = session.order.length;
    return { ...session, index: (session.index + delta + n) % n };
  }
  const o = order();
  if (o.length < 2) return null;
  return { order: o, index: delta > 0 ? 1 : o.length - 1 };
}

/** The tab to activate when the switch ends, or null when the selection is the active tab. */
export function switchTarget(session: SwitchSession | null): number | null {
  if (!session || session.index === 0) return null;
  return session.order[session.index] ?? null;
}

export const quickSwitchStore = createStore<{ session: SwitchSession | null }>()(() => ({ session: null }));

export function useQuickSwitch(): SwitchSession | null {
  return useStore(quickSwitchStore, (s) => s.session);
}

/**
 * Whether a modifier is still down after this key went up. WebKitGTK reports the state from
 * before the event, so the release of the last modifier still says that modifier is held.
 */
export function modifiersHeld(e: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">): boolean {
  return (
    (e.ctrlKey && e.key !== "Control") ||
    (e.metaKey && e.key !== "Meta" && e.key !== "OS") ||
    (e.altKey && e.key !== "Alt" && e.key !== "AltGraph") ||
    (e.shiftKey && e.key !== "Shift")
  );
}
