// Claude Code agents the dock delegated work to, one record per agent terminal pane.
import { create } from "zustand";

export type AgentRunPhase = "spawning" | "working" | "reviewing" | "done";

export interface AgentRun {
  leafId: number;
  tabId: number;
  /** The chat session that owns the agent. */
  sessionId: string;
  /** The prompt, newlines collapsed to spaces. */
  task: string;
  cwd: string | null;
  /** Follow-ups sent so far. */
  rounds: number;
  /** Automatic review rounds allowed. */
  maxRounds: number;
  phase: AgentRunPhase;
  /** `rounds` when the agent's work was last reviewed. */
  reviewedAtRound: number;
  /** A review waits for its session to become the active one. */
  pendingReview: boolean;
}

export const DEFAULT_MAX_ROUNDS = 3;

export interface AgentRunInit {
  leafId: number;
  tabId: number;
  sessionId: string;
  task: string;
  cwd: string | null;
  maxRounds?: number;
}

interface AgentRunsState {
  runs: Readonly<Record<number, AgentRun>>;
  register(init: AgentRunInit): AgentRun;
  setPhase(leafId: number, phase: AgentRunPhase): void;
  markReviewed(leafId: number): void;
  setPendingReview(leafId: number, pending: boolean): void;
  bumpRound(leafId: number): void;
  remove(leafId: number): void;
  get(leafId: number): AgentRun | undefined;
  getBySessionId(sessionId: string): AgentRun | undefined;
}

export const useAgentRuns = create<AgentRunsState>()((set, get) => {
  const update = (leafId: number, change: (run: AgentRun) => AgentRun) => {
    const run = get().runs[leafId];
    if (!run) return;
    const next = change(run);
    if (next !== run) set((s) => ({ runs: { ...s.runs, [leafId]: next } }));
  };
  return {
    runs: {},
    register(init) {
      const run: AgentRun = {
        leafId: init.leafId,
        tabId: init.tabId,
        sessionId: init.sessionId,
        task: init.task.replace(/\s*[\r\n]+\s*/g, " ").trim(),
        cwd: init.cwd,
        rounds: 0,
        maxRounds: init.maxRounds ?? DEFAULT_MAX_ROUNDS,
        phase: "spawning",
        reviewedAtRound: -1,
        pendingReview: false,
      };
      set((s) => ({ runs: { ...s.runs, [run.leafId]: run } }));
      return run;
    },
    setPhase: (leafId, phase) => update(leafId, (run) => (run.phase === phase ? run : { ...run, phase })),
    markReviewed: (leafId) => update(leafId, (run) => ({ ...run, reviewedAtRound: run.rounds, pendingReview: false })),
    setPendingReview: (leafId, pending) => update(leafId, (run) => (run.pendingReview === pending ? run : { ...run, pendingReview: pending })),
    bumpRound: (leafId) => update(leafId, (run) => ({ ...run, rounds: run.rounds + 1, phase: "working" })),
    remove(leafId) {
      if (!(leafId in get().runs)) return;
      set((s) => {
        const { [leafId]: _gone, ...rest } = s.runs;
        return { runs: rest };
      });
    },
    get: (leafId) => get().runs[leafId],
    getBySessionId: (sessionId) => Object.values(get().runs).find((run) => run.sessionId === sessionId),
  };
});
