// The pane being dragged by its move handle, and the pane and zone under the pointer.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import type { LeafId, PaneZone } from "../../panes/types";

export interface PaneDragState {
  draggingLeafId: LeafId | null;
  overLeafId: LeafId | null;
  overZone: PaneZone | null;
  start: (leafId: LeafId) => void;
  setOver: (leafId: LeafId | null, zone: PaneZone | null) => void;
  end: () => void;
}

export const paneDragStore = createStore<PaneDragState>()((set, get) => ({
  draggingLeafId: null,
  overLeafId: null,
  overZone: null,
  start: (leafId) => set({ draggingLeafId: leafId, overLeafId: null, overZone: null }),
  setOver: (leafId, zone) => {
    const nextZone = leafId === null ? null : zone;
    const s = get();
    if (s.overLeafId === leafId && s.overZone === nextZone) return;
    set({ overLeafId: leafId, overZone: nextZone });
  },
  end: () => set({ draggingLeafId: null, overLeafId: null, overZone: null }),
}));

export function usePaneDrag<T>(selector: (s: PaneDragState) => T): T {
  return useStore(paneDragStore, selector);
}

const EDGE = 0.28;

/**
 * The drop zone for a pointer at fractions (x, y) of a pane: an edge when near it (the nearer
 * one when near two, a vertical edge on ties), else the centre.
 */
export function dropZone(x: number, y: number, width = 1, height = 1): PaneZone {
  if (!(width > 0) || !(height > 0)) return "center";
  const fx = x / width;
  const fy = y / height;
  const nearV = fx < EDGE || fx > 1 - EDGE;
  const nearH = fy < EDGE || fy > 1 - EDGE;
  if (nearV && (!nearH || Math.min(fx, 1 - fx) <= Math.min(fy, 1 - fy))) return fx < 0.5 ? "left" : "right";
  if (nearH) return fy < 0.5 ? "top" : "bottom";
  return "center";
}
