// Saving the tabs of every space into "tavro-spaces.json" while the window runs.
import type { WorkbenchStore } from "../model/store";
import type { WorkbenchTab } from "../../panes/types";
import { snapshotSpace } from "./snapshot";
import type { SpacesStore } from "./spaces-store";
import { stateKey, type SpaceState, type SpacesFile } from "./types";

/** What was last written for a space: the JSON text of its tabs and its active index. */
export interface Written {
  text: string;
  index: number;
}

export interface SaveInput {
  tabs: readonly WorkbenchTab[];
  activeId: number;
  activeSpaceId: string | null;
  /** Spaces that exist now; nothing is written for any other. */
  spaceIds: ReadonlySet<string>;
  memory: ReadonlyMap<string, Written>;
  /** Spaces whose tabs were moved to other spaces since the last save. */
  emptied: ReadonlySet<string>;
}

export interface SavePlan {
  writes: [spaceId: string, state: SpaceState][];
  memory: Map<string, Written>;
}

/**
 * The `state:` writes a save makes. A space with tabs is written when its tabs or index differ
 * from what was last written. A space without tabs keeps its stored state, except one whose
 * tabs were moved away: its state is written empty, or the moved tabs would come back in it
 * (as well as in their new space) at the next start.
 */
export function planSave(input: SaveInput): SavePlan {
  const memory = new Map(input.memory);
  const writes: SavePlan["writes"] = [];
  const bySpace = new Map<string, WorkbenchTab[]>();
  for (const tab of input.tabs) {
    const list = bySpace.get(tab.spaceId);
    if (list) list.push(tab);
    else bySpace.set(tab.spaceId, [tab]);
  }
  const consider = (spaceId: string, state: SpaceState) => {
    const text = JSON.stringify(state.tabs);
    const last = memory.get(spaceId);
    if (last && last.text === text && last.index === state.activeTabIndex) return;
    writes.push([spaceId, state]);
    memory.set(spaceId, { text, index: state.activeTabIndex });
  };
  for (const [spaceId, tabs] of bySpace) {
    if (!input.spaceIds.has(spaceId)) continue;
    const remembered = memory.get(spaceId)?.index;
    consider(spaceId, snapshotSpace(tabs, input.activeId, spaceId === input.activeSpaceId, remembered));
  }
  for (const spaceId of input.emptied) {
    if (bySpace.has(spaceId) || !input.spaceIds.has(spaceId)) continue;
    consider(spaceId, { tabs: [], activeTabIndex: 0 });
  }
  return { writes, memory };
}

/** Spaces that lost a tab to another space between two tab lists. */
export function spacesLeftByMoves(prev: readonly WorkbenchTab[], next: readonly WorkbenchTab[]): string[] {
  const before = new Map(prev.map((t) => [t.id, t.spaceId]));
  const out = new Set<string>();
  for (const t of next) {
    const was = before.get(t.id);
    if (was !== undefined && was !== t.spaceId) out.add(was);
  }
  return [...out];
}

export interface SaverDeps {
  workbench: WorkbenchStore;
  spaces: SpacesStore;
  file: SpacesFile;
  delayMs?: number;
  /** Subscribes to the window losing focus; answers the unsubscribe function. */
  onWindowBlur?: (handler: () => void) => Promise<() => void>;
  /** Subscribes to the window being about to close; answers the unsubscribe function. */
  onWindowClosing?: (handler: () => void) => () => void;
}

export interface LayoutSaver {
  saveNow: () => void;
  stop: () => void;
}

/**
 * Saves 3 s after the last change of the tab list, the active tab or the active space, and at
 * once when the page is hidden, the window loses focus or is about to close, the page unloads or
 * the saver stops.
 * Nothing is saved before the spaces store is hydrated.
 */
export function startLayoutSaver(deps: SaverDeps): LayoutSaver {
  const delay = deps.delayMs ?? 3000;
  let memory: Map<string, Written> | null = null;
  const emptied = new Set<string>();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let stopped = false;

  const saveNow = () => {
    if (stopped) return;
    if (timer !== null) {
      clearTimeout(timer);
      timer = null;
    }
    const sp = deps.spaces.getState();
    if (!sp.hydrated) return;
    memory ??= new Map(Object.entries(sp.initialActiveIndex).map(([id, index]) => [id, { text: "", index }]));
    const wb = deps.workbench.getState();
    const plan = planSave({
      tabs: wb.tabs,
      activeId: wb.activeId,
      activeSpaceId: sp.activeId,
      spaceIds: new Set(sp.spaces.map((s) => s.id)),
      memory,
      emptied,
    });
    memory = plan.memory;
    for (const [spaceId, state] of plan.writes) {
      emptied.delete(spaceId);
      void deps.file.set(stateKey(spaceId), state).catch(() => {});
    }
    // A space that has tabs again needs no empty state any more.
    for (const t of wb.tabs) emptied.delete(t.spaceId);
  };

  const schedule = () => {
    if (stopped || !deps.spaces.getState().hydrated) return;
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(saveNow, delay);
  };

  const unsubWorkbench = deps.workbench.subscribe((state, prev) => {
    if (state.tabs !== prev.tabs) for (const id of spacesLeftByMoves(prev.tabs, state.tabs)) emptied.add(id);
    if (state.tabs !== prev.tabs || state.activeId !== prev.activeId) schedule();
  });
  const unsubSpaces = deps.spaces.subscribe((state, prev) => {
    if (state.activeId !== prev.activeId) schedule();
  });

  const onVisibility = () => {
    if (document.visibilityState === "hidden") saveNow();
  };
  document.addEventListener("visibilitychange", onVisibility);
  window.addEventListener("beforeunload", saveNow);
  // The close waits for the writes this makes: a layout changed just before it is not lost.
  const unlistenClosing = deps.onWindowClosing?.(saveNow);
  let unlistenBlur: (() => void) | null = null;
  deps
    .onWindowBlur?.(saveNow)
    .then((un) => {
      if (stopped) un();
      else unlistenBlur = un;
    })
    .catch(() => {});

  return {
    saveNow,
    stop: () => {
      if (stopped) return;
      saveNow();
      stopped = true;
      unsubWorkbench();
      unsubSpaces();
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("beforeunload", saveNow);
      unlistenBlur?.();
      unlistenClosing?.();
    },
  };
}
