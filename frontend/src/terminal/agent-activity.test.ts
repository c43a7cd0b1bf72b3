import { describe, expect, it } from "vitest";
import { type AgentActivityState, type AgentSignal, readAgentSignal, reduceAgentSignal } from "./agent-activity";
import { eachAnswer } from "../lib/testing/cases";

const empty: AgentActivityState = { runningPtys: new Set() };
const sig = (id: number, kind: AgentSignal["kind"], agent: string | null = null): AgentSignal => ({ id, kind, agent });

describe("terminal sessions with a running agent", () => {
  it.each<[string, AgentSignal[], number[]]>([
    ["started: running", [sig(1, "started", "claude")], [1]],
    ["waiting still runs", [sig(1, "started", "codex"), sig(1, "attention"), sig(1, "finished")], [1]],
    ["exited: no longer", [sig(1, "started", "claude"), sig(1, "exited")], []],
    ["an exit without a start changes nothing", [sig(4, "exited")], []],
    ["two terminals apart", [sig(1, "started", "claude"), sig(2, "started", "gemini"), sig(1, "exited")], [2]],
  ])("%s", (_name, signals, running) => {
    const state = signals.reduce(reduceAgentSignal, empty);
    expect([...state.runningPtys].sort()).toEqual(running);
  });

  it("returns the same state object when nothing changes", () => {
    const state = reduceAgentSignal(empty, sig(1, "started", "claude"));
    expect(reduceAgentSignal(state, sig(1, "working"))).toBe(state);
    expect(reduceAgentSignal(state, sig(1, "started", "claude"))).toBe(state);
  });

  eachAnswer("reads %j", readAgentSignal, [
    [{ id: 3, kind: "started", agent: "claude" }, { id: 3, kind: "started", agent: "claude" }],
    [{ id: 3, kind: "attention", agent: null }, { id: 3, kind: "attention", agent: null }],
    [{ id: "3", kind: "started", agent: null }, null],
    [{ id: 3, kind: "bogus", agent: null }, null],
    [{ id: 1.5, kind: "started", agent: null }, null],
    [{ id: -1, kind: "exited", agent: null }, null],
    [{ id: 2 ** 32, kind: "exited", agent: null }, null],
    [{ id: 0xffff_ffff, kind: "exited", agent: 7 }, { id: 0xffff_ffff, kind: "exited", agent: null }],
    [null, null],
  ]);
});
