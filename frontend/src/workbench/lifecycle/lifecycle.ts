// The window's lifecycle values and operations: the home folder and start directory, adopting
// and switching the workspace environment, and the guards that ask before a close loses work or
// ends a running program.
import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";
import { errorText } from "../../lib/utils";
import type { WorkspaceEnv } from "../../lib/workspace-store";
import { clearAllHandles, forgetTab } from "../model/handles";
import { leafIds } from "../../panes/pane-tree";
import type { WorkbenchStore } from "../model/store";
import { neighbourOf } from "../model/tab-ops";
import type { LeafId, WorkbenchTab } from "../../panes/types";

export const UNSAVED_BEFORE_SWITCH = "Save or close unsaved editor tabs before switching workspace.";

export interface LifecycleValues {
  launchDir: string | null;
  /** Home folder of the current environment; null until known or when it cannot be found. */
  homeDir: string | null;
  /** The workspace's current directory, replaced by the home folder of an adopted environment. */
  startDir: string | null;
  /** The first request for the start directory has settled. */
  startDirResolved: boolean;
  /** A dirty editor tab waiting for "Close Anyway". */
  pendingUnsaved: number | null;
  /** A terminal tab with a running program waiting for "Close Anyway". */
  pendingRunning: number | null;
  /** One pane of a split terminal tab with a running program, waiting for "Close Anyway". */
  pendingPane: LeafId | null;
  /** Dirty editors of a group close, confirmed once. */
  pendingGroup: number[] | null;
  /** Dirty editors whose file was deleted. */
  pendingDeleted: number[] | null;
  quitShown: boolean;
  /** Dirty editors found by a close of the window, waiting for Save, Don't Save or Cancel. */
  pendingQuitUnsaved: number[] | null;
  /** Once confirmed, quitting stays confirmed for the page's life. */
  quitConfirmed: boolean;
  /** A message the window shows in a modal box. */
  alert: string | null;
}

export type PendingKind = "unsaved" | "running" | "pane" | "group" | "deleted";

export interface LifecycleDeps {
  tabs: () => WorkbenchStore;
  /** Whether a program runs in the leaf's terminal; false without a live session. */
  leafBusy: (leafId: LeafId) => Promise<boolean>;
  /** Ends a leaf's terminal session for good. */
  disposeLeaf: (leafId: LeafId) => void;
  currentEnv: () => WorkspaceEnv;
  setEnv: (env: WorkspaceEnv) => void;
  homeOf: (env: WorkspaceEnv) => Promise<string>;
  authorize: (path: string) => Promise<unknown>;
  workspaceCurrentDir: () => Promise<string>;
  destroyWindow: () => void;
  /** Saves an editor tab's text; false when it could not be written (the editor says why). */
  saveEditor?: (tabId: number) => Promise<boolean>;
  /** Forgets the find target and the editor in use (the frame's state). */
  clearFocusTargets?: () => void;
}

export interface LifecycleOps {
  store: StoreApi<LifecycleValues>;
  /** Requests the home folder and the start directory (once, when the window mounts). */
  loadDirectories(): Promise<void>;
  adoptWorkspaceEnv(env: WorkspaceEnv): Promise<string | null>;
  switchWorkspace(env: WorkspaceEnv): Promise<boolean>;
  handleClose(tabId: number): Promise<void>;
  /** Closes one pane of a split tab, asking first when a program runs in it. */
  handleClosePane(leafId: LeafId): Promise<void>;
  handleCloseGroup(tabIds: readonly number[]): void;
  handlePathDeleted(path: string): void;
  confirmPending(kind: PendingKind): void;
  cancelPending(kind: PendingKind): void;
  /** The close-request guard: true when the window may close now. */
  quitGuard(): Promise<boolean>;
  confirmQuit(): void;
  cancelQuit(): void;
  /** Saves every editor the quit question named, then goes on closing; a failed save keeps the window. */
  saveAndQuit(): Promise<void>;
  /** Drops the unsaved edits the quit question named and goes on closing. */
  discardAndQuit(): Promise<void>;
  cancelQuitUnsaved(): void;
  dismissAlert(): void;
}

export function sameEnv(a: WorkspaceEnv, b: WorkspaceEnv): boolean {
  if (a.kind !== b.kind) return false;
  return a.kind === "local" || (b.kind === "wsl" && a.distro === b.distro);
}

function initialValues(launchDir: string | null): LifecycleValues {
  return {
    launchDir,
    homeDir: null,
    startDir: null,
    startDirResolved: false,
    pendingUnsaved: null,
    pendingRunning: null,
    pendingPane: null,
    pendingGroup: null,
    pendingDeleted: null,
    quitShown: false,
    pendingQuitUnsaved: null,
    quitConfirmed: false,
    alert: null,
  };
}

const PENDING_FIELD = {
  unsaved: "pendingUnsaved",
  running: "pendingRunning",
  pane: "pendingPane",
  group: "pendingGroup",
  deleted: "pendingDeleted",
} as const satisfies Record<PendingKind, keyof LifecycleValues>;

function terminalLeaves(tabs: readonly WorkbenchTab[]): LeafId[] {
  return tabs.flatMap((t) => (t.kind === "terminal" ? leafIds(t.paneTree) : []));
}

function isDirtyEditor(tab: WorkbenchTab | undefined): boolean {
  return tab?.kind === "editor" && tab.dirty;
}

function underPath(candidate: string, path: string): boolean {
  return candidate === path || candidate.startsWith(path.endsWith("/") ? path : `${path}/`);
}

export function createLifecycle(deps: LifecycleDeps, launchDir: string | null = null): LifecycleOps {
  const store = createStore<LifecycleValues>()(() => initialValues(launchDir));
  const set = (patch: Partial<LifecycleValues>) => store.setState(patch);
  const tabsState = () => deps.tabs().getState();

  const authorize = (path: string) => {
    deps.authorize(path).catch(() => {
      // An unauthorized home only limits what runs there later.
    });
  };

  /** Whether any of the leaves runs a program; the checks run together and never fail. */
  async function anyBusy(leaves: readonly LeafId[]): Promise<boolean> {
    const answers = await Promise.all(
      leaves.map((leaf) =>
        deps.leafBusy(leaf).catch((error: unknown) => {
          console.error("[tavro] pty_has_foreground_process failed for leaf", leaf, error);
          return false;
        }),
      ),
    );
    return answers.some(Boolean);
  }

  /**
   * The checks of a window close after the unsaved-editor question (when `unsavedAnswered`):
   * unsaved edits first, then running programs. True when the window may close now.
   */
  async function mayQuit(unsavedAnswered: boolean): Promise<boolean> {
    if (!unsavedAnswered) {
      const dirty = tabsState().tabs.filter(isDirtyEditor).map((t) => t.id);
      if (dirty.length > 0) {
        set({ pendingQuitUnsaved: dirty });
        return false;
      }
    }
    if (await anyBusy(terminalLeaves(tabsState().tabs))) {
      set({ quitShown: true });
      return false;
    }
    set({ quitConfirmed: true });
    return true;
  }

  async function quitAfterUnsaved(): Promise<void> {
    if (await mayQuit(true)) deps.destroyWindow();
  }

  function closeNow(tabId: number): void {
    forgetTab(tabId);
    tabsState().closeTab(tabId);
  }

  return {
    store,

    async loadDirectories() {
      const home = deps
        .homeOf({ kind: "local" })
        .then((dir) => {
          set({ homeDir: dir });
          authorize(dir);
        })
        .catch(() => {
          // Without a home folder the home crumb and the home fallbacks stay out.
        });
      const start = deps
        .workspaceCurrentDir()
        .then(
          (dir) => (typeof dir === "string" && dir !== "" ? dir : null),
          () => null,
        )
        .then((dir) => {
          // An environment adopted meanwhile has set its own start directory already.
          set({ startDir: store.getState().startDir ?? dir, startDirResolved: true });
        });
      await Promise.all([home, start]);
    },

    async adoptWorkspaceEnv(env) {
      deps.setEnv(env);
      let home: string;
      try {
        home = await deps.homeOf(env);
      } catch {
        return null;
      }
      set({ homeDir: home, startDir: home });
      authorize(home);
      return home;
    },

    async switchWorkspace(env) {
      if (sameEnv(deps.currentEnv(), env)) return false;
      if (tabsState().tabs.some(isDirtyEditor)) {
        set({ alert: UNSAVED_BEFORE_SWITCH });
        return false;
      }
      let home: string;
      try {
        home = await deps.homeOf(env);
      } catch (error) {
        set({ alert: errorText(error, String(error)) });
        return false;
      }
      for (const leaf of terminalLeaves(tabsState().tabs)) {
        try {
          deps.disposeLeaf(leaf);
        } catch (error) {
          console.error("[tavro] disposing terminal leaf failed:", error);
        }
      }
      clearAllHandles();
      deps.clearFocusTargets?.();
      deps.setEnv(env);
      set({ homeDir: home, startDir: home });
      authorize(home);
      tabsState().resetWorkspace(home);
      return true;
    },

    async handleClose(tabId) {
      const { tabs } = tabsState();
      const tab = tabs.find((t) => t.id === tabId);
      if (!tab || neighbourOf(tabs, tabId) === null) return;
      if (isDirtyEditor(tab)) {
        set({ pendingUnsaved: tabId });
        return;
      }
      if (tab.kind === "terminal" && (await anyBusy(leafIds(tab.paneTree)))) {
        set({ pendingRunning: tabId });
        return;
      }
      closeNow(tabId);
    },

    async handleClosePane(leafId) {
      // Closing a pane silently would end the program running in it, as closing its tab would.
      if (await anyBusy([leafId])) {
        set({ pendingPane: leafId });
        return;
      }
      tabsState().closePaneByLeaf(leafId);
    },

    handleCloseGroup(tabIds) {
      const { tabs } = tabsState();
      const dirty: number[] = [];
      for (const id of tabIds) {
        const tab = tabs.find((t) => t.id === id);
        if (!tab) continue;
        if (isDirtyEditor(tab)) dirty.push(id);
        else closeNow(id);
      }
      if (dirty.length > 0) set({ pendingGroup: dirty });
    },

    handlePathDeleted(path) {
      const dirty: number[] = [];
      for (const tab of tabsState().tabs) {
        if (tab.kind !== "editor" || !underPath(tab.path, path)) continue;
        if (tab.dirty) dirty.push(tab.id);
        else closeNow(tab.id);
      }
      if (dirty.length > 0) set({ pendingDeleted: dirty });
    },

    confirmPending(kind) {
      const value = store.getState()[PENDING_FIELD[kind]];
      set({ [PENDING_FIELD[kind]]: null });
      if (value === null) return;
      if (kind === "pane") {
        tabsState().closePaneByLeaf(value as LeafId);
        return;
      }
      for (const id of Array.isArray(value) ? value : [value]) closeNow(id);
    },

    cancelPending(kind) {
      set({ [PENDING_FIELD[kind]]: null });
    },

    async quitGuard() {
      if (store.getState().quitConfirmed) return true;
      // A question already on screen answers this close too.
      if (store.getState().pendingQuitUnsaved !== null) return false;
      return mayQuit(false);
    },

    confirmQuit() {
      set({ quitConfirmed: true, quitShown: false });
      deps.destroyWindow();
    },

    cancelQuit() {
      set({ quitShown: false });
    },

    async saveAndQuit() {
      const ids = store.getState().pendingQuitUnsaved ?? [];
      set({ pendingQuitUnsaved: null });
      const save = deps.saveEditor ?? (async () => false);
      const saved = await Promise.all(
        ids.map((id) =>
          save(id).catch((error: unknown) => {
            console.error("[tavro] saving before quitting failed:", error);
            return false;
          }),
        ),
      );
      // Whatever could not be written keeps the window open, with the edits in place.
      if (saved.every(Boolean)) await quitAfterUnsaved();
    },

    async discardAndQuit() {
      set({ pendingQuitUnsaved: null });
      await quitAfterUnsaved();
    },

    cancelQuitUnsaved() {
      set({ pendingQuitUnsaved: null });
    },

    dismissAlert() {
      set({ alert: null });
    },
  };
}

let instance: LifecycleOps | null = null;

/** Makes the window's lifecycle once, before the first render. */
export function initLifecycle(deps: LifecycleDeps, launchDir: string | null): LifecycleOps {
  instance ??= createLifecycle(deps, launchDir);
  return instance;
}

/** The window's lifecycle; initLifecycle must have run. */
export function lifecycle(): LifecycleOps {
  if (!instance) throw new Error("the window lifecycle is not set up");
  return instance;
}

export function useLifecycle<T>(selector: (s: LifecycleValues) => T): T {
  return useStore(lifecycle().store, selector);
}
