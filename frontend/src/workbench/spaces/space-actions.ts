// The window-level space operations: they tie `spacesStore` to `workbenchTabs`.
import { findLeaf } from "../../panes/pane-tree";
import type { WorkbenchStore } from "../model/store";
import type { SpacesStore } from "./spaces-store";
import type { Space, WorkspaceEnv } from "./types";

export interface SpaceActionsDeps {
  workbench: WorkbenchStore;
  spaces: SpacesStore;
  /** The current workspace environment. */
  currentEnv: () => WorkspaceEnv;
  homeDir: () => string | null;
  /** Makes an environment current; answers its home folder or null. */
  adoptEnv: (env: WorkspaceEnv) => Promise<string | null>;
}

export interface SpaceActions {
  newSpace: () => Space;
  /** The last space cannot be deleted. */
  deleteSpace: (id: string) => void;
  switchSpace: (id: string) => void;
  renameSpace: (id: string, name: string) => void;
  reorderSpaces: (ids: string[]) => void;
  /** Next (+1) or previous (-1) space, cyclically; needs two spaces. */
  stepSpace: (delta: 1 | -1) => void;
  moveTabToSpace: (tabId: number, spaceId: string) => void;
  reorderTab: (tabId: number, targetId: number, edge: "top" | "bottom") => void;
  newTabInSpace: (spaceId: string) => number | null;
  /** Makes a tab active, and its space with it. */
  jumpToTab: (tabId: number) => void;
  /** Follows changes of the active space; answers the unsubscribe function. */
  followActiveSpace: () => () => void;
}

export function createSpaceActions(deps: SpaceActionsDeps): SpaceActions {
  const { workbench, spaces } = deps;
  const wb = () => workbench.getState();
  const sp = () => spaces.getState();

  const activePaneDir = (): string | null => {
    const { tabs, activeId } = wb();
    const tab = tabs.find((t) => t.id === activeId);
    if (tab?.kind !== "terminal") return null;
    return findLeaf(tab.paneTree, tab.activeLeafId)?.cwd ?? tab.cwd ?? null;
  };

  const switchSpace = (id: string) => {
    if (sp().spaces.some((s) => s.id === id)) sp().setActive(id);
  };

  return {
    newSpace: () => {
      const root = activePaneDir() ?? deps.homeDir() ?? null;
      const space = sp().create({ name: `Space ${sp().spaces.length + 1}`, root, env: deps.currentEnv() });
      wb().setActiveSpaceForNewTabs(space.id);
      wb().newTab(root);
      sp().setActive(space.id);
      return space;
    },
    deleteSpace: (id) => {
      if (sp().spaces.length <= 1 || !sp().spaces.some((s) => s.id === id)) return;
      const next = sp().remove(id);
      if (next === null) return;
      const root = sp().spaces.find((s) => s.id === next)?.root ?? null;
      wb().removeTabsForSpace(id, next, root);
    },
    switchSpace,
    renameSpace: (id, name) => sp().rename(id, name),
    reorderSpaces: (ids) => sp().reorder(ids),
    stepSpace: (delta) => {
      const { spaces: list, activeId } = sp();
      if (list.length < 2) return;
      const at = Math.max(0, list.findIndex((s) => s.id === activeId));
      const next = list[(at + delta + list.length) % list.length];
      if (next) switchSpace(next.id);
    },
    moveTabToSpace: (tabId, spaceId) => {
      if (wb().moveTabToSpace(tabId, spaceId)) switchSpace(spaceId);
    },
    reorderTab: (tabId, targetId, edge) => {
      const target = wb().tabs.find((t) => t.id === targetId);
      if (wb().reorderTab(tabId, targetId, edge) && target) switchSpace(target.spaceId);
    },
    newTabInSpace: (spaceId) => {
      const space = sp().spaces.find((s) => s.id === spaceId);
      return space ? wb().newTabInSpace(spaceId, space.root) : null;
    },
    jumpToTab: (tabId) => {
      const tab = wb().tabs.find((t) => t.id === tabId);
      if (!tab) return;
      wb().setActiveId(tabId);
      switchSpace(tab.spaceId);
    },
    followActiveSpace: () =>
      spaces.subscribe((state, prev) => {
        if (!state.hydrated || !prev.hydrated || state.activeId === prev.activeId || state.activeId === null) return;
        const space = state.spaces.find((s) => s.id === state.activeId);
        if (!space) return;
        wb().setActiveSpaceForNewTabs(space.id);
        void deps.adoptEnv(space.env).catch(() => null);
        const { tabs, activeId } = wb();
        const own = tabs.filter((t) => t.spaceId === space.id);
        const last = own[own.length - 1];
        if (last && !own.some((t) => t.id === activeId)) wb().setActiveId(last.id);
      }),
  };
}
