// Which coding agents run in which terminals, and whether each works or waits for the user.
// Fed by the native "tavro:agent-signal" broadcasts; read by the tab bar and by the view's own
// rule that a terminal hosting an agent is busy and keeps its emulator while hidden.
import { create } from "zustand";
import type { LeafId } from "./leaf-id";

export type AgentSignalKind = "started" | "working" | "attention" | "finished" | "exited";

export interface AgentSignal {
  /** The native terminal session id. */
  id: number;
  kind: AgentSignalKind;
  /** The agent's name for "started"; null otherwise. */
  agent: string | null;
}

export interface AgentActivity {
  leafId: LeafId;
  ptyId: number;
  agent: string;
  status: "working" | "waiting";
  startedAt: number;
  lastActivityAt: number;
  /** When the agent started waiting; null while it works. */
  attentionSince: number | null;
}

export interface AgentActivityState {
  /** By terminal pane (leaf) id. */
  byLeaf: Readonly<Record<LeafId, AgentActivity>>;
  /** Native session ids with a running agent, whether or not a pane is known for them. */
  runningPtys: ReadonlySet<number>;
}

const KINDS: ReadonlySet<string> = new Set(["started", "working", "attention", "finished", "exited"]);

/** The signal in a broadcast payload, or null when it is not one. */
export function readAgentSignal(payload: unknown): AgentSignal | null {
  if (typeof payload !== "object" || payload === null) return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.id !== "number" || typeof p.kind !== "string" || !KINDS.has(p.kind)) return null;
  return { id: p.id, kind: p.kind as AgentSignalKind, agent: typeof p.agent === "string" ? p.agent : null };
}

/** The state after one signal; `leafId` is the pane owning the session (null when unknown). */
export function reduceAgentSignal(
  state: AgentActivityState,
  signal: AgentSignal,
  leafId: LeafId | null,
  now: number,
): AgentActivityState {
  let runningPtys = state.runningPtys;
  if (signal.kind === "started" && !runningPtys.has(signal.id)) {
    runningPtys = new Set(runningPtys).add(signal.id);
  } else if (signal.kind === "exited" && runningPtys.has(signal.id)) {
    const next = new Set(runningPtys);
    next.delete(signal.id);
    runningPtys = next;
  }

  let byLeaf = state.byLeaf;
  const current = leafId === null ? undefined : byLeaf[leafId];
  if (leafId !== null) {
    switch (signal.kind) {
      case "started":
        byLeaf = {
          ...byLeaf,
          [leafId]: {
            leafId,
            ptyId: signal.id,
            agent: signal.agent ?? "agent",
            status: "working",
            startedAt: now,
            lastActivityAt: now,
            attentionSince: null,
          },
        };
        break;
      case "working":
      case "attention":
      case "finished": {
        const status = signal.kind === "working" ? "working" : "waiting";
        if (current && current.status !== status) {
          byLeaf = {
            ...byLeaf,
            [leafId]: { ...current, status, lastActivityAt: now, attentionSince: status === "waiting" ? now : null },
          };
        }
        break;
      }
      case "exited":
        if (current) {
          const { [leafId]: _gone, ...rest } = byLeaf;
          byLeaf = rest;
        }
        break;
    }
  }
  if (byLeaf === state.byLeaf && runningPtys === state.runningPtys) return state;
  return { byLeaf, runningPtys };
}

export const agentActivityStore = create<AgentActivityState>()(() => ({
  byLeaf: {},
  runningPtys: new Set<number>(),
}));

export function applyAgentSignal(signal: AgentSignal, leafId: LeafId | null, now = Date.now()): void {
  const state = agentActivityStore.getState();
  const next = reduceAgentSignal(state, signal, leafId, now);
  if (next !== state) agentActivityStore.setState(next, true);
}

/** Forgets a closed pane. */
export function forgetAgentLeaf(leafId: LeafId): void {
  const state = agentActivityStore.getState();
  if (!(leafId in state.byLeaf)) return;
  const { [leafId]: _gone, ...rest } = state.byLeaf;
  agentActivityStore.setState({ byLeaf: rest });
}

export function isAgentRunning(ptyId: number): boolean {
  return agentActivityStore.getState().runningPtys.has(ptyId);
}

/** The agent activity of one pane, or null; re-renders when it changes. */
export function useAgentActivity(leafId: LeafId): AgentActivity | null {
  return agentActivityStore((s) => s.byLeaf[leafId] ?? null);
}
