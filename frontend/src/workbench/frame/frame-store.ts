// The frame's own state: the sidebar (view, collapsed, remembered width), the AI dock region
// (open, width) and zen mode. Widths and the sidebar flags persist in browser storage; zen mode
// and the dock's open state do not.
import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";
import {
  DOCK_WIDTH_KEY,
  SIDEBAR_COLLAPSED_KEY,
  SIDEBAR_VIEW_KEY,
  SIDEBAR_WIDTH_KEY,
  type KeyValueStorage,
  type SidebarView,
  clampDockWidth,
  debouncedWriter,
  pageStorage,
  readDockWidth,
  readSidebarCollapsed,
  readSidebarView,
  readSidebarWidth,
  writeItem,
} from "./storage";

/** The dock stays mounted this long after it closes, so it can play its closing animation. */
export const DOCK_CLOSE_LINGER_MS = 200;

export interface FrameState {
  sidebarView: SidebarView;
  sidebarCollapsed: boolean;
  /** The last open width; a collapsed sidebar opens at it again. */
  sidebarWidth: number;
  dockOpen: boolean;
  /** True while the dock is open and for a moment after it closes. */
  dockMounted: boolean;
  dockWidth: number;
  zen: boolean;

  toggleSidebar(): void;
  /** Palette and shortcut form: opens on the view, collapses when it already shows it. */
  showSidebarView(view: SidebarView): void;
  /** The switcher's choice: switches (opening a collapsed sidebar is not its job). */
  chooseSidebarView(view: SidebarView): void;
  /** Opens a collapsed sidebar at its last width on the view. */
  openSidebarOn(view: SidebarView): void;
  /** A resize by the user, in pixels; 0 means dragged shut. */
  sidebarResized(px: number): void;
  dockResized(px: number): void;
  setDockOpen(open: boolean): void;
  toggleDock(): void;
  toggleZen(): void;
  /** Drops pending writes (the frame goes away). */
  dispose(): void;
}

export type FrameStore = StoreApi<FrameState>;

export function createFrameStore(storage: () => KeyValueStorage | null = pageStorage): FrameStore {
  const initial = storage();
  const widthWriter = debouncedWriter(storage, SIDEBAR_WIDTH_KEY);
  const dockWriter = debouncedWriter(storage, DOCK_WIDTH_KEY);
  let lingerTimer: ReturnType<typeof setTimeout> | null = null;

  return createStore<FrameState>()((set, get) => {
    const setCollapsed = (collapsed: boolean) => {
      if (get().sidebarCollapsed === collapsed) return;
      set({ sidebarCollapsed: collapsed });
      writeItem(storage(), SIDEBAR_COLLAPSED_KEY, collapsed ? "1" : "0");
    };
    const setView = (view: SidebarView) => {
      set({ sidebarView: view });
      writeItem(storage(), SIDEBAR_VIEW_KEY, view);
    };
    return {
      sidebarView: readSidebarView(initial),
      sidebarCollapsed: readSidebarCollapsed(initial),
      sidebarWidth: readSidebarWidth(initial),
      dockOpen: false,
      dockMounted: false,
      dockWidth: readDockWidth(initial),
      zen: false,

      toggleSidebar() {
        setCollapsed(!get().sidebarCollapsed);
      },
      showSidebarView(view) {
        const s = get();
        if (s.sidebarCollapsed) {
          setView(view);
          setCollapsed(false);
        } else if (s.sidebarView === view) {
          setCollapsed(true);
        } else {
          setView(view);
        }
      },
      chooseSidebarView(view) {
        setView(view);
      },
      openSidebarOn(view) {
        setView(view);
        setCollapsed(false);
      },
      sidebarResized(px) {
        if (px > 0) {
          set({ sidebarWidth: px });
          widthWriter.schedule(String(px));
        }
        setCollapsed(px === 0);
      },
      dockResized(px) {
        if (px <= 0) return;
        const width = clampDockWidth(px);
        set({ dockWidth: width });
        dockWriter.schedule(String(width));
      },
      setDockOpen(open) {
        if (lingerTimer !== null) clearTimeout(lingerTimer);
        lingerTimer = null;
        if (open) {
          set({ dockOpen: true, dockMounted: true });
          return;
        }
        set({ dockOpen: false });
        lingerTimer = setTimeout(() => {
          lingerTimer = null;
          if (!get().dockOpen) set({ dockMounted: false });
        }, DOCK_CLOSE_LINGER_MS);
      },
      toggleDock() {
        get().setDockOpen(!get().dockOpen);
      },
      toggleZen() {
        set({ zen: !get().zen });
      },
      dispose() {
        widthWriter.cancel();
        dockWriter.cancel();
        if (lingerTimer !== null) clearTimeout(lingerTimer);
        lingerTimer = null;
      },
    };
  });
}

let instance: FrameStore | null = null;

/** The window's frame state (created on first use). */
export function frameStore(): FrameStore {
  instance ??= createFrameStore();
  return instance;
}

export function useFrame<T>(selector: (s: FrameState) => T): T {
  return useStore(frameStore(), selector);
}
