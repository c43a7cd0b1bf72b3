import { beforeEach, describe, expect, it, vi } from "vitest";
import { prefsStore } from "../../lib/prefs";
import { sharedNative } from "../../lib/testing/fake-native";
import { useAgentsStore } from "../agents-store";
import { useChatStore } from "../chat-store";
import { NULL_LIVE_BRIDGE } from "../live-bridge";
import { resumeIdOf, setResumeId } from "../sessions";
import { agentStandIn, chunkLine, freshDock, readChunks, type TurnScript, userMessage } from "../testing/agent-stand-in";
import { type CliEvent, cliTurnStream, TURN_UNFINISHED } from "./cli-turn";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

const S = "s-1";
const done: CliEvent = { kind: "done", session_id: null, usage: null };
const delta = (text: string): CliEvent => ({ kind: "delta", text });
const toolUse = (id: string, name = "Read", input: unknown = { path: "a" }): CliEvent => ({ kind: "toolUse", id, name, input });
const toolResult = (id: string, output = "ok"): CliEvent => ({ kind: "toolResult", tool_use_id: id, output, is_error: false });
const error = (message: string): CliEvent => ({ kind: "error", message });
const permission = (requestId: string, toolUseId: string | null, toolName = "Bash"): CliEvent => ({
  kind: "permission",
  requestId,
  toolName,
  input: { command: "ls" },
  toolUseId,
});

beforeEach(freshDock);

async function turn(script: TurnScript, prompt = "hello") {
  const standIn = agentStandIn([script]);
  const chunks = await readChunks(cliTurnStream(S, [userMessage(prompt)], undefined));
  return { lines: chunks.map(chunkLine), standIn };
}

describe("chat events become message chunks", () => {
  it.each<[string, TurnScript, string[]]>([
    ["text deltas in one part", { events: [delta("Hel"), delta("lo"), done] }, ["meta", "text-start t0", "delta t0 Hel", "delta t0 lo", "text-end t0"]],
    [
      "a delta after a tool call opens the next text part",
      { events: [delta("a"), toolUse("toolu_1"), toolResult("toolu_1", "file"), delta("b"), done] },
      ["meta", "text-start t0", "delta t0 a", "text-end t0", 'tool toolu_1 Read {"path":"a"}', "output toolu_1 file", "text-start t1", "delta t1 b", "text-end t1"],
    ],
    [
      "a result of an unannounced call goes to the last call",
      { events: [toolUse("toolu_1"), toolUse("toolu_2"), toolResult("toolu_9", "x"), done] },
      ["meta", 'tool toolu_1 Read {"path":"a"}', 'tool toolu_2 Read {"path":"a"}', "output toolu_2 x"],
    ],
    ["a result before any call is dropped", { events: [toolResult("toolu_1"), delta("hi"), done] }, ["meta", "text-start t0", "delta t0 hi", "text-end t0"]],
    [
      "calls without an id or a name are numbered and named tool",
      { events: [toolUse("", ""), toolUse("", "Grep", null), toolResult("", "r"), done] },
      ["meta", 'tool tool0 tool {"path":"a"}', "tool tool1 Grep null", "output tool1 r"],
    ],
    ["an error event ends the turn; the rejection after it is ignored", { events: [delta("x"), error("rate limited")], end: { reject: "exit 1" } }, ["meta", "text-start t0", "delta t0 x", "error rate limited"]],
    ["events and a rejection after done are ignored", { events: [delta("x"), done, delta("late"), error("late")], end: { reject: "exit 1" } }, ["meta", "text-start t0", "delta t0 x", "text-end t0"]],
    ["a rejection without events is the error", { events: [], end: { reject: "Claude Code is not installed on this computer." } }, ["error Claude Code is not installed on this computer."]],
    ["an answer without done or error still ends the turn", { events: [delta("partial")] }, ["meta", "text-start t0", "delta t0 partial", `error ${TURN_UNFINISHED}`]],
    [
      "the not-signed-in text stays as it is",
      { events: [error("CLAUDE_AUTH_REQUIRED: Not signed in to Claude Code.")], end: { reject: "CLAUDE_AUTH_REQUIRED: Not signed in to Claude Code." } },
      ["error CLAUDE_AUTH_REQUIRED: Not signed in to Claude Code."],
    ],
    [
      "a permission request asks on its own tool call",
      { events: [toolUse("toolu_1", "Bash", { command: "ls" }), toolUse("toolu_2"), permission("req-1", "toolu_1"), done] },
      ["meta", 'tool toolu_1 Bash {"command":"ls"}', 'tool toolu_2 Read {"path":"a"}', "approval req-1 toolu_1"],
    ],
    [
      "a permission request for an unknown call asks on the last call",
      { events: [toolUse("toolu_1"), permission("req-1", "toolu_7"), done] },
      ["meta", 'tool toolu_1 Read {"path":"a"}', "approval req-1 toolu_1"],
    ],
    [
      "a permission request before any call announces the call first",
      { events: [delta("Let me"), permission("req-1", "toolu_3", "Write"), done] },
      ["meta", "text-start t0", "delta t0 Let me", "text-end t0", 'tool toolu_3 Write {"command":"ls"}', "approval req-1 toolu_3"],
    ],
  ])("%s", async (_name, script, expected) => {
    const { lines } = await turn(script);
    expect(lines).toEqual(expected);
  });

  it("a slash command that prints nothing still shows how it ended", async () => {
    const { lines, standIn } = await turn({ events: [done] }, "/cost");
    expect(standIn.sends[0]?.prompt).toBe("/cost");
    expect(lines).toEqual(["meta", "text-start slash-note", "delta slash-note /cost finished without output.", "text-end slash-note"]);
  });

  it("a message of only an image runs nothing and ends at once", async () => {
    const standIn = agentStandIn([]);
    const image = { id: "u1", role: "user" as const, parts: [{ type: "file" as const, mediaType: "image/png", url: "data:image/png;base64,AA==" }] };
    expect(await readChunks(cliTurnStream(S, [image], undefined))).toEqual([]);
    expect(standIn.sends).toEqual([]);
  });

  it("retries show as the run's step", async () => {
    const standIn = agentStandIn([{ events: [{ kind: "retry", attempt: 2, maxRetries: 10, status: 529, error: "overloaded", delayMs: 1000 }], end: "hold" }]);
    const reading = readChunks(cliTurnStream(S, [userMessage("hi")], undefined));
    await vi.waitFor(() => expect(useChatStore.getState().agentMeta.step).toBe("Retrying (attempt 2 of 10)…"));
    standIn.play([done]);
    standIn.release();
    await reading;
  });
});

describe("what a turn sends", () => {
  it("authorizes the folder first; the first turn sends the persona, the next resumes", async () => {
    await useAgentsStore.getState().hydrate();
    prefsStore.setState({ customInstructions: "  Answer briefly. ", claudeCliModel: "opus" });
    const standIn = agentStandIn([{ events: [{ kind: "started", session_id: "agent-7", model: "claude-opus-4-8" }, done] }, { events: [done] }]);
    await readChunks(cliTurnStream(S, [userMessage(" first ")], undefined));
    await readChunks(cliTurnStream(S, [userMessage("second")], undefined));

    const names = sharedNative.calls.map(([cmd]) => cmd).filter((c) => c === "workspace_authorize" || c === "claude_chat_send");
    expect(names).toEqual(["workspace_authorize", "claude_chat_send", "workspace_authorize", "claude_chat_send"]);
    const [first, second] = standIn.sends;
    expect(first).toMatchObject({ prompt: "first", cwd: "/w", resume: null, model: "opus", terminalSnapshot: null });
    expect(first?.appendSystem).toMatch(/^You are acting as "Coder"\. You are an expert software engineer[\s\S]*fences\.\n\nAnswer briefly\.$/);
    expect(second).toMatchObject({ resume: "agent-7", appendSystem: null });
    expect(first?.id).not.toBe(second?.id);
    expect(String(first?.id)).toMatch(/^s-1:\d+$/);
    expect(useChatStore.getState().claudeResolvedModel).toEqual({ alias: "opus", model: "claude-opus-4-8" });
    expect(sharedNative.data("tavro-ai-sessions.json")["resume:s-1"]).toBe("agent-7");
  });

  it("starts a new agent session when the remembered one is gone", async () => {
    setResumeId(S, "gone-1");
    const standIn = agentStandIn([
      { events: [error("No conversation found with session ID: gone-1")], end: { reject: "No conversation found with session ID: gone-1" } },
      { events: [{ kind: "started", session_id: "fresh-2", model: null }, delta("ok"), done] },
    ]);
    const lines = (await readChunks(cliTurnStream(S, [userMessage("hi")], undefined))).map(chunkLine);
    expect(standIn.sends.map((s) => s.resume)).toEqual(["gone-1", null]);
    expect(typeof standIn.sends[1]?.appendSystem).toBe("string");
    expect(lines).toEqual(["meta", "text-start t0", "delta t0 ok", "text-end t0"]);
    expect(resumeIdOf(S)).toBe("fresh-2");
  });

  it.each<[string, boolean, boolean, string | null]>([
    ["tool off", false, false, null],
    ["tool on", true, false, "$ make\nerror"],
    ["private terminal", true, true, null],
  ])("terminal snapshot with the %s", async (_name, tool, privateTerminal, expected) => {
    prefsStore.setState({ aiTerminalTool: tool });
    useChatStore.setState({ live: { ...NULL_LIVE_BRIDGE, getTerminalContext: () => "$ make\nerror", isActiveTerminalPrivate: () => privateTerminal } });
    const { standIn } = await turn({ events: [done] });
    expect(standIn.sends[0]?.terminalSnapshot).toBe(expected);
  });

  it("records the usage of a turn once, and nothing without usage", async () => {
    const usage = { inputTokens: 5, outputTokens: 7, cacheReadInputTokens: 0, cacheCreationInputTokens: 0, numTurns: 1, totalCostUsd: 0.01 };
    await turn({ events: [{ kind: "done", session_id: "a", usage }, { kind: "done", session_id: "a", usage }] });
    await turn({ events: [done] });
    await vi.waitFor(() => expect(sharedNative.log.filter((l) => l === "set tavro-settings.json aiUsageDaily")).toHaveLength(1));
    const [day] = Object.values(sharedNative.data("tavro-settings.json").aiUsageDaily as Record<string, { requests: number; outTok: number }>);
    expect(day).toMatchObject({ requests: 1, outTok: 7 });
  });
});

describe("stopping", () => {
  it("cancels once and ends without an error; what follows is ignored", async () => {
    const standIn = agentStandIn([{ events: [delta("work")], end: "hold" }]);
    const abort = new AbortController();
    const reading = readChunks(cliTurnStream(S, [userMessage("hi")], abort.signal));
    await vi.waitFor(() => expect(standIn.sends).toHaveLength(1));
    abort.abort();
    abort.abort();
    standIn.play([error("Claude Code exited unexpectedly.")]);
    standIn.release({ reject: "Claude Code exited unexpectedly." });
    const lines = (await reading).map(chunkLine);
    expect(lines).toEqual(["meta", "text-start t0", "delta t0 work", "text-end t0"]);
    const cancels = sharedNative.calls.filter(([cmd]) => cmd === "claude_chat_cancel");
    expect(cancels).toEqual([["claude_chat_cancel", { id: standIn.sends[0]?.id }]]);
  });
});
