// What the status pill and the settings window read about language servers.
import { create } from "zustand";
import { withoutKey } from "../../lib/utils";

export interface SessionEntry {
  key: string;
  presetId: string;
  root: string;
  status: "starting" | "running";
}

export interface LspStoreState {
  sessions: Record<string, SessionEntry>;
  /**
   * Detection results by command (on PATH), or by command, U+0000 and project root: a path, null
   * (not found); absent while unknown.
   */
  detected: Record<string, string | null>;
  generations: Record<string, number>;
  failed: Record<string, string>;
  upsertSession: (entry: SessionEntry) => void;
  removeSession: (key: string, presetId: string) => void;
  removeSessionQuiet: (key: string) => void;
  bumpGeneration: (presetId: string) => void;
  setFailed: (presetId: string, reason: string) => void;
  clearFailed: (presetId: string) => void;
  setDetected: (command: string, value: string | null) => void;
  clearDetected: (command: string) => void;
}

export const useLspStore = create<LspStoreState>()((set) => ({
  sessions: {},
  detected: {},
  generations: {},
  failed: {},
  upsertSession: (entry) => set((s) => ({ sessions: { ...s.sessions, [entry.key]: entry } })),
  removeSession: (key, presetId) =>
    set((s) => ({ sessions: withoutKey(s.sessions, key), generations: { ...s.generations, [presetId]: (s.generations[presetId] ?? 0) + 1 } })),
  removeSessionQuiet: (key) => set((s) => ({ sessions: withoutKey(s.sessions, key) })),
  bumpGeneration: (presetId) => set((s) => ({ generations: { ...s.generations, [presetId]: (s.generations[presetId] ?? 0) + 1 } })),
  setFailed: (presetId, reason) => set((s) => ({ failed: { ...s.failed, [presetId]: reason } })),
  clearFailed: (presetId) => set((s) => (presetId in s.failed ? { failed: withoutKey(s.failed, presetId) } : s)),
  setDetected: (command, value) => set((s) => ({ detected: { ...s.detected, [command]: value } })),
  // Every answer for the command, on PATH and in each project.
  clearDetected: (command) =>
    set((s) => ({ detected: Object.fromEntries(Object.entries(s.detected).filter(([key]) => key !== command && !key.startsWith(`${command}\u0000`))) })),
}));
