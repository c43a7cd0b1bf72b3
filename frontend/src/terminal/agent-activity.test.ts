import { describe, expect, it } from "vitest";
import { type AgentActivityState, type AgentSignal, readAgentSignal, reduceAgentSignal } from "./agent-activity";
import { asLeafId as l, type LeafId } from "./leaf-id";
import { eachAnswer } from "../lib/testing/cases";

const empty: AgentActivityState = { byLeaf: {}, runningPtys: new Set() };

function run(steps: Array<[AgentSignal, LeafId | null]>): AgentActivityState {
  let state = empty;
  steps.forEach(([signal, leaf], i) => {
    state = reduceAgentSignal(state, signal, leaf, 1000 + i);
  });
  return state;
}

const sig = (id: number, kind: AgentSignal["kind"], agent: string | null = null): AgentSignal => ({ id, kind, agent });

describe("agent activity per terminal", () => {
  it.each<[string, Array<[AgentSignal, LeafId | null]>, Record<string, [string, string, number | null]>, number[]]>([
    ["started: working, running", [[sig(1, "started", "claude"), l(1)]], { 1: ["claude", "working", null] }, [1]],
    ["attention: waiting since then", [[sig(1, "started", "codex"), l(1)], [sig(1, "attention"), l(1)]], { 1: ["codex", "waiting", 1001] }, [1]],
    ["finished then working: back to work", [[sig(1, "started", "claude"), l(1)], [sig(1, "finished"), l(1)], [sig(1, "working"), l(1)]], { 1: ["claude", "working", null] }, [1]],
    ["a second waiting signal keeps the first time", [[sig(1, "started", "claude"), l(1)], [sig(1, "attention"), l(1)], [sig(1, "finished"), l(1)]], { 1: ["claude", "waiting", 1001] }, [1]],
    ["exited: gone", [[sig(1, "started", "claude"), l(1)], [sig(1, "exited"), l(1)]], {}, []],
    ["attention without a start changes nothing", [[sig(1, "attention"), l(1)]], {}, []],
    ["a start without a pane still counts as running", [[sig(7, "started", "gemini"), null]], {}, [7]],
    ["a start without a name is an agent", [[sig(2, "started"), l(2)]], { 2: ["agent", "working", null] }, [2]],
    ["two terminals are tracked apart", [[sig(1, "started", "claude"), l(1)], [sig(2, "started", "codex"), l(2)], [sig(1, "exited"), l(1)], [sig(2, "finished"), l(2)]], { 2: ["codex", "waiting", 1003] }, [2]],
  ])("%s", (_name, steps, leaves, running) => {
    const state = run(steps);
    const got = Object.fromEntries(
      Object.entries(state.byLeaf).map(([leaf, a]) => [leaf, [a.agent, a.status, a.attentionSince]]),
    );
    expect(got).toEqual(leaves);
    expect([...state.runningPtys].sort()).toEqual(running);
  });

  it("returns the same state object when nothing changes", () => {
    const state = run([[sig(1, "started", "claude"), l(1)]]);
    expect(reduceAgentSignal(state, sig(1, "working"), l(1), 5)).toBe(state);
    expect(reduceAgentSignal(state, sig(9, "attention"), null, 5)).toBe(state);
  });

  eachAnswer("reads %j", readAgentSignal, [
    [{ id: 3, kind: "started", agent: "claude" }, { id: 3, kind: "started", agent: "claude" }],
    [{ id: 3, kind: "attention", agent: null }, { id: 3, kind: "attention", agent: null }],
    [{ id: "3", kind: "started", agent: null }, null],
    [{ id: 3, kind: "bogus", agent: null }, null],
    [null, null],
  ]);
});
