// The agent's plan mode: while it is on, the model-provider agent queues its file changes for
// review instead of writing them. Only the switch exists so far; nothing queues changes yet.
import { create } from "zustand";

export type PlanChangeKind = "write_file" | "edit" | "multi_edit" | "create_directory";

export interface PlanChange {
  id: string;
  kind: PlanChangeKind;
  path: string;
  isNewFile: boolean;
  originalContent: string | null;
  proposedContent: string | null;
  description: string | null;
}

export interface PlanApplyResult {
  id: string;
  ok: boolean;
  error?: string;
}

interface PlanModeState {
  active: boolean;
  queue: PlanChange[];
  toggle(): void;
  disable(): void;
  removeOne(id: string): void;
  clear(): void;
  applyAll(): Promise<PlanApplyResult[]>;
}

export const usePlanMode = create<PlanModeState>()((set) => ({
  active: false,
  queue: [],
  toggle: () => set((s) => ({ active: !s.active })),
  disable: () => set({ active: false }),
  removeOne: (id) => set((s) => ({ queue: s.queue.filter((c) => c.id !== id) })),
  clear: () => set({ queue: [] }),
  applyAll: async () => [],
}));
