import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { useAgentRuns } from "../agent/agent-runs";
import { useChatStore } from "../chat-store";
import { followActiveSession, noteActiveSessionChanged, noteManagedAgentActivity, noteManagedAgentExited, noteManagedAgentFinished, reviewMessage } from "./review";

const sent = vi.hoisted(() => ({ messages: [] as Array<{ sessionId: string; text: string }>, status: "ready" }));
vi.mock("../runtime", () => ({
  getOrCreateChat: () => ({
    get status() {
      return sent.status;
    },
  }),
  sendUserMessage: (sessionId: string, message: { text: string }) => {
    sent.messages.push({ sessionId, text: message.text });
    return Promise.resolve(true);
  },
}));

const TASK = "Fix the build then run tests";
const LAST_ROUND = " This is the last automatic review round, so make any follow-up count.";

function agent(leafId: number, sessionId: string, rounds = 0) {
  const runs = useAgentRuns.getState();
  runs.register({ leafId, tabId: 1, sessionId, task: "Fix the build\n  then run tests", cwd: "/w" });
  for (let i = 0; i < rounds; i++) runs.bumpRound(leafId);
}

const activate = (id: string) => useChatStore.setState({ activeSessionId: id });
/** Lets the loaded runtime send. */
const flush = () => vi.waitFor(() => Promise.resolve());

describe("the review loop", () => {
  let stopFollowing = () => {};
  beforeAll(() => (stopFollowing = followActiveSession()));
  afterAll(() => stopFollowing());
  beforeEach(() => {
    useAgentRuns.setState({ runs: {} });
    useChatStore.setState({ activeSessionId: "s-1" });
    sent.messages = [];
    sent.status = "ready";
  });
  afterEach(() => vi.useRealTimers());

  it("asks the owning session to review, in the words and with the state the loop keeps", async () => {
    agent(7, "s-1");
    noteManagedAgentFinished(7);
    expect(useAgentRuns.getState().get(7)).toMatchObject({ phase: "reviewing", reviewedAtRound: 0, pendingReview: false });
    await vi.waitFor(() => expect(sent.messages).toHaveLength(1));
    expect(sent.messages[0]).toEqual({
      sessionId: "s-1",
      text:
        "The Claude Code agent you are supervising has finished its turn on:\n\n> Fix the build then run tests\n\nCall read_agent_output to see what it actually did and reported. Then decide: if the task is complete, confirm it is done (do not call send_to_agent); otherwise call send_to_agent with one precise follow-up.",
    });
    // The same turn is not reviewed twice.
    noteManagedAgentFinished(7);
    await flush();
    expect(sent.messages).toHaveLength(1);
  });

  it.each<[number, boolean]>([
    [0, false],
    [1, false],
    [2, true],
  ])("after %i follow-ups the review carries the last-round sentence: %s", (rounds, last) => {
    agent(7, "s-1", rounds);
    expect(reviewMessage(useAgentRuns.getState().get(7)!).endsWith(LAST_ROUND)).toBe(last);
  });

  it("reviews after the first turn and the first two follow-ups, never after the third", async () => {
    agent(7, "s-1");
    for (let round = 0; round < 4; round++) {
      noteManagedAgentFinished(7);
      if (round < 3) useAgentRuns.getState().bumpRound(7);
    }
    await flush();
    await vi.waitFor(() => expect(sent.messages).toHaveLength(3));
    expect(sent.messages.map((m) => m.text.endsWith(LAST_ROUND))).toEqual([false, false, true]);
    expect(useAgentRuns.getState().get(7)).toMatchObject({ rounds: 3, phase: "working" });
  });

  it("a finish while another session is active waits for that session to come back", async () => {
    agent(7, "s-2");
    noteManagedAgentFinished(7);
    expect(useAgentRuns.getState().get(7)).toMatchObject({ pendingReview: true, phase: "spawning" });
    await flush();
    expect(sent.messages).toEqual([]);
    activate("s-3");
    await flush();
    expect(sent.messages).toEqual([]);
    activate("s-2");
    await vi.waitFor(() => expect(sent.messages).toHaveLength(1));
    expect(sent.messages[0]!.sessionId).toBe("s-2");
    expect(useAgentRuns.getState().get(7)).toMatchObject({ pendingReview: false, phase: "reviewing" });
  });

  it("a pending review that may no longer be sent is cleared on return", async () => {
    agent(7, "s-2", 2);
    noteManagedAgentFinished(7);
    useAgentRuns.getState().bumpRound(7);
    noteActiveSessionChanged("s-2");
    await flush();
    expect(sent.messages).toEqual([]);
    expect(useAgentRuns.getState().get(7)?.pendingReview).toBe(false);
  });

  it.each([
    ["sends it once the turn ends", false, 1],
    ["drops it when its agent exits before the turn ends", true, 0],
  ])("a review waits for a running turn of the session: %s", async (_what, exits, reviews) => {
    vi.useFakeTimers();
    sent.status = "streaming";
    agent(7, "s-1");
    noteManagedAgentFinished(7);
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent.messages).toEqual([]);
    if (exits) noteManagedAgentExited(7);
    await vi.advanceTimersByTimeAsync(1000);
    sent.status = "ready";
    await vi.advanceTimersByTimeAsync(500);
    expect(sent.messages).toHaveLength(reviews);
  });

  it("an exit ends supervision; signals for panes without an agent do nothing", async () => {
    agent(7, "s-1");
    noteManagedAgentExited(7);
    expect(useAgentRuns.getState().get(7)).toBeUndefined();
    noteManagedAgentFinished(7);
    noteManagedAgentExited(8);
    noteActiveSessionChanged(null);
    await flush();
    expect(sent.messages).toEqual([]);
  });

  it("the agent's signals set its status line: working, waiting for the user, done, exited", () => {
    agent(7, "s-1");
    const status = () => useAgentRuns.getState().sessionRuns("s-1")[0]?.status;
    // Before its task is in, the launch speaks for the agent.
    noteManagedAgentActivity(7, "working");
    expect(status()).toBe("starting");
    useAgentRuns.getState().setPhase(7, "working");
    expect(status()).toBe("working");
    noteManagedAgentActivity(7, "attention");
    expect(status()).toBe("waiting");
    noteManagedAgentActivity(7, "working");
    noteManagedAgentFinished(7);
    expect(status()).toBe("done");
    noteManagedAgentExited(7);
    expect(status()).toBe("exited");
    // Exited is the last word: later signals of the pane change nothing.
    noteManagedAgentActivity(7, "working");
    expect(status()).toBe("exited");
  });

  it("the task is quoted in its one-line form", () => {
    agent(7, "s-1");
    expect(reviewMessage(useAgentRuns.getState().get(7)!)).toContain(`> ${TASK}\n\n`);
  });
});
