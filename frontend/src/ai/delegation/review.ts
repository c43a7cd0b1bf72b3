// Supervision of delegated agents: each finished turn of an agent is handed to the chat session
// that owns it for review, a limited number of times. A session not on screen gets its review
// when the user comes back to it.
import { type AgentRun, useAgentRuns } from "../agent/agent-runs";
import { loadOnce } from "../../lib/load-once";
import { useChatStore } from "../chat-store";

/** Whether the run's current work may still be reviewed automatically. */
export function mayReview(run: AgentRun): boolean {
  return run.rounds < run.maxRounds && run.reviewedAtRound < run.rounds;
}

/** The message that asks the session to review the agent's turn. */
export function reviewMessage(run: AgentRun): string {
  const text =
    "The Claude Code agent you are supervising has finished its turn on:\n\n" +
    `> ${run.task}\n\n` +
    "Call read_agent_output to see what it actually did and reported. Then decide: if the task is complete, confirm it is done (do not call send_to_agent); otherwise call send_to_agent with one precise follow-up.";
  return run.maxRounds - run.rounds <= 1 ? `${text} This is the last automatic review round, so make any follow-up count.` : text;
}

const REVIEW_WAIT_POLL_MS = 250;

// The chat runtime loads on demand, once.
const runtimeModule = loadOnce(() => import("../runtime"));

function review(run: AgentRun): void {
  const runs = useAgentRuns.getState();
  runs.markReviewed(run.leafId);
  runs.setPhase(run.leafId, "reviewing");
  const text = reviewMessage(run);
  void runtimeModule
    .load()
    .then(async (runtime) => {
      const chat = runtime.getOrCreateChat(run.sessionId);
      // A turn of the session still running would be cut off by a second send: the review
      // follows once it is over, unless the agent is gone by then.
      while (chat.status === "submitted" || chat.status === "streaming") {
        await new Promise((resolve) => setTimeout(resolve, REVIEW_WAIT_POLL_MS));
      }
      if (!useAgentRuns.getState().get(run.leafId)) return;
      await runtime.sendUserMessage(run.sessionId, { text });
    })
    .catch((error: unknown) => console.warn("[ai] sending the agent review failed:", error));
}

/** The agent in this pane finished a turn. */
export function noteManagedAgentFinished(leafId: number): void {
  const run = useAgentRuns.getState().get(leafId);
  if (!run) return;
  useAgentRuns.getState().setStatus(leafId, "done");
  if (!mayReview(run)) return;
  if (useChatStore.getState().activeSessionId !== run.sessionId) {
    useAgentRuns.getState().setPendingReview(leafId, true);
    return;
  }
  review(run);
}

/** The agent in this pane exited: it is no longer supervised, and its status line says so. */
export function noteManagedAgentExited(leafId: number): void {
  useAgentRuns.getState().setStatus(leafId, "exited");
}

/** The agent in this pane works again, or waits for the user (a permission it asks for). */
export function noteManagedAgentActivity(leafId: number, kind: "working" | "attention"): void {
  const run = useAgentRuns.getState().get(leafId);
  // Until its task is in, the launch says what the agent does.
  if (!run || run.phase === "spawning") return;
  useAgentRuns.getState().setStatus(leafId, kind === "working" ? "working" : "waiting");
}

/** The dock's active session changed: a review waiting for it goes out now. */
/** Hands every change of the dock's active session to `noteActiveSessionChanged`; answers the stop. */
export function followActiveSession(): () => void {
  return useChatStore.subscribe((now, before) => {
    if (now.activeSessionId !== before.activeSessionId) noteActiveSessionChanged(now.activeSessionId);
  });
}

export function noteActiveSessionChanged(sessionId: string | null): void {
  if (!sessionId) return;
  const run = useAgentRuns.getState().getBySessionId(sessionId);
  if (!run?.pendingReview) return;
  if (!mayReview(run)) {
    useAgentRuns.getState().setPendingReview(run.leafId, false);
    return;
  }
  review(run);
}
