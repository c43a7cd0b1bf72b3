// Claude Code agents the dock delegated work to, one record per agent terminal pane.
import { create } from "zustand";

export type AgentRunPhase = "spawning" | "working" | "reviewing" | "done";

/**
 * What the dock's status line says of the agent: starting up, waiting for the user (a question
 * of its own, or a permission it asks for), working, done with its turn, exited, or never came up
 * within the launch limit. The last two end the run: the tools no longer reach it.
 */
export type AgentRunStatus = "starting" | "waiting" | "working" | "done" | "exited" | "failed";

const ENDED: ReadonlySet<AgentRunStatus> = new Set(["exited", "failed"]);
/** Whether the run's agent is gone (or never came up). */
export const runEnded = (run: AgentRun) => ENDED.has(run.status);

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
  status: AgentRunStatus;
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
  /** Sets the status of a run that has not ended; "exited" and "failed" end it. */
  setStatus(leafId: number, status: AgentRunStatus): void;
  markReviewed(leafId: number): void;
  setPendingReview(leafId: number, pending: boolean): void;
  bumpRound(leafId: number): void;
  remove(leafId: number): void;
  /** The run in the pane, while it has not ended. */
  get(leafId: number): AgentRun | undefined;
  /** The session's run that has not ended. */
  getBySessionId(sessionId: string): AgentRun | undefined;
  /** Every run of the session, ended ones included, oldest first. */
  sessionRuns(sessionId: string): AgentRun[];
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
        status: "starting",
        reviewedAtRound: -1,
        pendingReview: false,
      };
      set((s) => ({ runs: { ...s.runs, [run.leafId]: run } }));
      return run;
    },
    setPhase: (leafId, phase) =>
      update(leafId, (run) => {
        if (runEnded(run)) return run;
        const status = phase === "working" ? "working" : run.status;
        return run.phase === phase && run.status === status ? run : { ...run, phase, status };
      }),
    setStatus: (leafId, status) => update(leafId, (run) => (runEnded(run) || run.status === status ? run : { ...run, status })),
    markReviewed: (leafId) => update(leafId, (run) => ({ ...run, reviewedAtRound: run.rounds, pendingReview: false })),
    setPendingReview: (leafId, pending) => update(leafId, (run) => (run.pendingReview === pending ? run : { ...run, pendingReview: pending })),
    bumpRound: (leafId) => update(leafId, (run) => (runEnded(run) ? run : { ...run, rounds: run.rounds + 1, phase: "working", status: "working" })),
    remove(leafId) {
      if (!(leafId in get().runs)) return;
      set((s) => {
        const { [leafId]: _gone, ...rest } = s.runs;
        return { runs: rest };
      });
    },
    get: (leafId) => {
      const run = get().runs[leafId];
      return run && !runEnded(run) ? run : undefined;
    },
    getBySessionId: (sessionId) => Object.values(get().runs).find((run) => run.sessionId === sessionId && !runEnded(run)),
    sessionRuns: (sessionId) => Object.values(get().runs).filter((run) => run.sessionId === sessionId),
  };
});
