// The terminals' side of agent signals: the signal as the native side broadcasts it, and the
// native sessions with a running agent. Such a session counts as busy, so its hidden view keeps
// its emulator. Which agent waits in which pane is the attention centre's (ai/attention).
import { create } from "zustand";

export type AgentSignalKind = "started" | "working" | "attention" | "finished" | "exited";

export interface AgentSignal {
  /** The native terminal session id. */
  id: number;
  kind: AgentSignalKind;
  /** The agent's name for "started"; null otherwise. */
  agent: string | null;
}

export interface AgentActivityState {
  /** Native session ids with a running agent, whether or not a pane is known for them. */
  runningPtys: ReadonlySet<number>;
}

const KINDS: ReadonlySet<string> = new Set(["started", "working", "attention", "finished", "exited"]);

/** Native session ids are unsigned 32-bit numbers. */
function isSessionId(id: unknown): id is number {
  return typeof id === "number" && Number.isInteger(id) && id >= 0 && id <= 0xffff_ffff;
}

/** The signal in a broadcast payload, or null when it is not one. */
export function readAgentSignal(payload: unknown): AgentSignal | null {
  if (typeof payload !== "object" || payload === null) return null;
  const p = payload as Record<string, unknown>;
  if (!isSessionId(p.id) || typeof p.kind !== "string" || !KINDS.has(p.kind)) return null;
  return { id: p.id, kind: p.kind as AgentSignalKind, agent: typeof p.agent === "string" ? p.agent : null };
}

/** The state after one signal: started adds the session, exited removes it. */
export function reduceAgentSignal(state: AgentActivityState, signal: AgentSignal): AgentActivityState {
  const { runningPtys } = state;
  if (signal.kind === "started" && !runningPtys.has(signal.id)) {
    return { runningPtys: new Set(runningPtys).add(signal.id) };
  }
  if (signal.kind === "exited" && runningPtys.has(signal.id)) {
    const next = new Set(runningPtys);
    next.delete(signal.id);
    return { runningPtys: next };
  }
  return state;
}

export const agentActivityStore = create<AgentActivityState>()(() => ({
  runningPtys: new Set<number>(),
}));

export function applyAgentSignal(signal: AgentSignal): void {
  const state = agentActivityStore.getState();
  const next = reduceAgentSignal(state, signal);
  if (next !== state) agentActivityStore.setState(next, true);
}

export function isAgentRunning(ptyId: number): boolean {
  return agentActivityStore.getState().runningPtys.has(ptyId);
}
