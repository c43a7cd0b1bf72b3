// `workbenchTabs`: the one store of the main window's tabs (every space's), the active tab and
// the id counter. Operations are the pure functions of tab-ops applied atomically.
import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";
import { prefsStore } from "../../lib/prefs";
import { forgetLeaf, forgetTab } from "./handles";
import { paneDragStore } from "./pane-drag-store";
import * as ops from "./tab-ops";
import type { CommitFileSpec, GitDiffSpec, Outcome, TabPatch, WorkbenchCore } from "./tab-ops";
import type { AiDiffSpec, AiDiffStatus, LeafId, PaneDir, PaneZone, WorkbenchTab } from "../../panes/types";

export interface WorkbenchActions {
  setActiveId: (tabId: number) => void;
  allocId: () => number;
  replaceTabs: (tabs: WorkbenchTab[], activeId: number) => void;
  markBooted: () => void;
  setActiveSpaceForNewTabs: (spaceId: string) => void;
  newTab: (cwd?: string | null) => number;
  newBlockTab: (cwd?: string | null) => number;
  newPrivateTab: (cwd?: string | null) => number;
  newAgentTab: (cwd: string | null | undefined, title: string) => { tabId: number; leafId: LeafId };
  newTabInSpace: (spaceId: string, cwd?: string | null) => number;
  newPreviewTab: (url: string) => number;
  openFileTab: (path: string, pin?: boolean) => number;
  pinTab: (tabId: number) => void;
  newMarkdownTab: (path: string) => number;
  setMarkdownView: (tabId: number, view: "raw" | "rendered") => void;
  setOverrideLanguage: (tabId: number, ext: string | null) => void;
  openAiDiffTab: (spec: AiDiffSpec) => number;
  closeAiDiffTab: (approvalId: string) => void;
  setAiDiffStatus: (approvalId: string, status: AiDiffStatus) => void;
  openGitDiffTab: (spec: GitDiffSpec) => number;
  openCommitHistoryTab: (spec: { repoRoot: string; branch?: string | null }) => number;
  openCommitFileDiffTab: (spec: CommitFileSpec) => number;
  closeTab: (tabId: number) => void;
  updateTab: (tabId: number, patch: TabPatch) => void;
  selectByIndex: (index: number, spaceId?: string) => void;
  setLeafCwd: (leafId: LeafId, cwd: string) => void;
  setLeafShell: (leafId: LeafId, shell: string) => void;
  focusPane: (tabId: number, leafId: LeafId) => void;
  focusNextPaneInTab: (tabId: number, delta: number) => void;
  splitActivePane: (tabId: number, dir: PaneDir, leafId?: LeafId | null) => LeafId | null;
  closeActivePane: (tabId: number) => boolean;
  closePaneByLeaf: (leafId: LeafId) => void;
  swapPaneLeaves: (tabId: number, fromLeaf: LeafId, toLeaf: LeafId, zone?: PaneZone | null) => void;
  moveTabToSpace: (tabId: number, spaceId: string) => boolean;
  reorderTab: (tabId: number, targetId: number, edge: "top" | "bottom") => boolean;
  reorderTabByGap: (tabId: number, gap: number) => void;
  removeTabsForSpace: (spaceId: string, fallbackSpaceId: string, cwd?: string | null) => void;
  resetWorkspace: (cwd: string) => void;
  /** Editor tabs follow a file or folder renamed in the explorer. */
  pathMoved: (from: string, to: string) => void;
}

export type WorkbenchState = WorkbenchCore & WorkbenchActions;
export type WorkbenchStore = StoreApi<WorkbenchState>;

export interface WorkbenchOptions {
  /** Directory of the first tab (the launch directory). */
  initialCwd?: string | null;
  /** The preference that makes new terminals command-block terminals. */
  terminalEnhanced?: () => boolean;
  /** Ends the terminal session of a leaf that left every tab. */
  disposeLeaf?: (leafId: LeafId) => void;
}

export function createWorkbenchStore(options: WorkbenchOptions = {}): WorkbenchStore {
  const enhanced = () => options.terminalEnhanced?.() ?? true;
  const store = createStore<WorkbenchState>()((set, get) => {
    const run = <R>(op: (s: WorkbenchCore) => Outcome<R>): R => {
      const before = get();
      const { state, result } = op(before);
      const next = ops.settle(state);
      if (next !== before) set(next);
      return result;
    };
    return {
      ...ops.initialCore(options.initialCwd ?? null, enhanced()),
      setActiveId: (id) => run((s) => ops.setActiveId(s, id)),
      allocId: () => {
        const id = get().counter + 1;
        set({ counter: id });
        return id;
      },
      replaceTabs: (tabs, activeId) => run((s) => ops.replaceTabs(s, tabs, activeId)),
      markBooted: () => run((s) => ({ state: s.booted ? s : { ...s, booted: true }, result: undefined })),
      setActiveSpaceForNewTabs: (spaceId) =>
        run((s) => ({ state: s.spaceForNewTabs === spaceId ? s : { ...s, spaceForNewTabs: spaceId }, result: undefined })),
      newTab: (cwd) => run((s) => ops.newTab(s, cwd, enhanced())),
      newBlockTab: (cwd) => run((s) => ops.newBlockTab(s, cwd)),
      newPrivateTab: (cwd) => run((s) => ops.newPrivateTab(s, cwd)),
      newAgentTab: (cwd, title) => run((s) => ops.newAgentTab(s, cwd, title)),
      newTabInSpace: (spaceId, cwd) => run((s) => ops.newTabInSpace(s, spaceId, cwd, enhanced())),
      newPreviewTab: (url) => run((s) => ops.newPreviewTab(s, url)),
      openFileTab: (path, pin = true) => run((s) => ops.openFileTab(s, path, pin)),
      pinTab: (id) => run((s) => ops.pinTab(s, id)),
      newMarkdownTab: (path) => run((s) => ops.newMarkdownTab(s, path)),
      setMarkdownView: (id, view) => run((s) => ops.setMarkdownView(s, id, view)),
      setOverrideLanguage: (id, ext) => run((s) => ops.setOverrideLanguage(s, id, ext)),
      openAiDiffTab: (spec) => run((s) => ops.openAiDiffTab(s, spec)),
      closeAiDiffTab: (approvalId) => run((s) => ops.closeAiDiffTab(s, approvalId)),
      setAiDiffStatus: (approvalId, status) => run((s) => ops.setAiDiffStatus(s, approvalId, status)),
      openGitDiffTab: (spec) => run((s) => ops.openGitDiffTab(s, spec)),
      openCommitHistoryTab: (spec) => run((s) => ops.openCommitHistoryTab(s, spec)),
      openCommitFileDiffTab: (spec) => run((s) => ops.openCommitFileDiffTab(s, spec)),
      closeTab: (id) => {
        run((s) => ops.closeTab(s, id));
      },
      updateTab: (id, patch) => run((s) => ops.updateTab(s, id, patch)),
      selectByIndex: (index, spaceId) => run((s) => ops.selectByIndex(s, index, spaceId)),
      setLeafCwd: (leafId, cwd) => run((s) => ops.setLeafCwd(s, leafId, cwd)),
      setLeafShell: (leafId, shell) => run((s) => ops.setLeafShell(s, leafId, shell)),
      focusPane: (tabId, leafId) => run((s) => ops.focusPane(s, tabId, leafId)),
      focusNextPaneInTab: (tabId, delta) => run((s) => ops.focusNextPaneInTab(s, tabId, delta)),
      splitActivePane: (tabId, dir, leafId) => run((s) => ops.splitActivePane(s, tabId, dir, leafId)),
      closeActivePane: (tabId) => run((s) => ops.closeActivePane(s, tabId)),
      closePaneByLeaf: (leafId) => run((s) => ops.closePaneByLeaf(s, leafId)),
      swapPaneLeaves: (tabId, from, to, zone) => {
        const z = zone ?? paneDragStore.getState().overZone ?? "center";
        run((s) => ops.swapPaneLeaves(s, tabId, from, to, z));
      },
      moveTabToSpace: (tabId, spaceId) => run((s) => ops.moveTabToSpace(s, tabId, spaceId)),
      reorderTab: (tabId, targetId, edge) => run((s) => ops.reorderTab(s, tabId, targetId, edge)),
      reorderTabByGap: (tabId, gap) => run((s) => ops.reorderTabByGap(s, tabId, gap)),
      removeTabsForSpace: (spaceId, fallback, cwd) =>
        run((s) => ops.removeTabsForSpace(s, spaceId, fallback, cwd, enhanced())),
      resetWorkspace: (cwd) => run((s) => ops.resetWorkspace(s, cwd)),
      pathMoved: (from, to) => run((s) => ops.pathMoved(s, from, to)),
    };
  });

  // A session never outlives its pane: whatever leaves the tab list is disposed, and the
  // handles of closed tabs are forgotten.
  store.subscribe((state, prev) => {
    if (state.tabs === prev.tabs) return;
    const live = ops.allLeafIds(state.tabs);
    for (const id of ops.allLeafIds(prev.tabs)) {
      if (live.has(id)) continue;
      forgetLeaf(id);
      try {
        options.disposeLeaf?.(id);
      } catch (err) {
        console.error("[tavro] disposing terminal leaf failed:", err);
      }
    }
    const tabIds = new Set(state.tabs.map((t) => t.id));
    for (const t of prev.tabs) if (!tabIds.has(t.id)) forgetTab(t.id);
  });
  return store;
}

let instance: WorkbenchStore | null = null;

/**
 * Creates the window's store once, before the first render (with the launch directory). New
 * terminals follow the preference `terminalEnhanced` unless told otherwise; the window passes
 * `disposeLeaf` (the terminal view's) so that closed panes end their sessions.
 */
export function initWorkbenchTabs(options: WorkbenchOptions = {}): WorkbenchStore {
  instance ??= createWorkbenchStore({ terminalEnhanced: () => prefsStore.getState().terminalEnhanced, ...options });
  return instance;
}

/** The window's store (created bare on first use if the window has not made it yet). */
export function workbenchTabs(): WorkbenchStore {
  return initWorkbenchTabs();
}

export function useWorkbenchTabs<T>(selector: (s: WorkbenchState) => T): T {
  return useStore(workbenchTabs(), selector);
}
