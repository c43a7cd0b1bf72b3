// The agent's plan mode: while it is on, the model-provider agent queues its file changes for
// review instead of writing them; the "Plan review" overlay applies or drops them.
import { create } from "zustand";
import { native } from "../lib/native";
import { errorText } from "../lib/utils";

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

export type PlanChangeInput = Omit<PlanChange, "id" | "description"> & { description?: string | null };

interface PlanModeState {
  active: boolean;
  queue: PlanChange[];
  toggle(): void;
  enable(): void;
  disable(): void;
  /** Queues a change; its new id. */
  enqueue(change: PlanChangeInput): string;
  removeOne(id: string): void;
  clear(): void;
  applyAll(): Promise<PlanApplyResult[]>;
}

let counter = 0;

/** "q-", the time in base 36, "-", a page-wide counter in base 36 from 1. */
export function planChangeId(now: number = Date.now()): string {
  counter += 1;
  return `q-${now.toString(36)}-${counter.toString(36)}`;
}

export const usePlanMode = create<PlanModeState>()((set, get) => ({
  active: false,
  queue: [],
  toggle: () => set((s) => (s.active ? { active: false, queue: [] } : { active: true })),
  enable: () => set({ active: true }),
  disable: () => set({ active: false, queue: [] }),
  enqueue: (change) => {
    const id = planChangeId();
    set((s) => ({ queue: [...s.queue, { ...change, description: change.description ?? null, id }] }));
    return id;
  },
  removeOne: (id) => set((s) => ({ queue: s.queue.filter((c) => c.id !== id) })),
  clear: () => set({ queue: [] }),
  applyAll: async () => {
    const entries = get().queue;
    const results: PlanApplyResult[] = [];
    for (const entry of entries) {
      try {
        if (entry.kind === "create_directory") await native.fsCreateDir({ path: entry.path });
        else await native.fsWriteFile({ path: entry.path, content: entry.proposedContent ?? "", source: "agent" });
        results.push({ id: entry.id, ok: true });
      } catch (error) {
        results.push({ id: entry.id, ok: false, error: errorText(error) });
      }
    }
    // Applied or failed, every entry has had its turn; changes queued meanwhile stay.
    const done = new Set(entries.map((e) => e.id));
    set((s) => ({ queue: s.queue.filter((c) => !done.has(c.id)) }));
    return results;
  },
}));
