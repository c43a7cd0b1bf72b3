import { tool, type Tool } from "ai";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { z } from "zod";
import { prefsStore } from "../../lib/prefs";
import { workspaceStore } from "../../lib/workspace-store";
import type { AiToolContext } from "../api-agent";
import { fakeToolContext } from "../testing/tool-context";
import { resetTodosStore, useTodosStore } from "../todos-store";
import { useAgentRuns } from "./agent-runs";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

// The shell and background-job commands, as the agent's tools call them.
const shell = vi.hoisted(() => ({
  /** What the commands and the file tools' stand-ins answer with. */
  said: { stdout: "out", log: "log", file: null as string | null },
  opened: [] as Array<string | null | undefined>,
  runs: [] as Array<[number, string, string | null | undefined, number | null | undefined]>,
  failOpen: false,
}));
vi.mock("../../lib/native", () => ({
  native: {
    shellSessionOpen: async ({ cwd }: { cwd?: string | null }) => {
      if (shell.failOpen) throw "cwd not accessible: /gone";
      shell.opened.push(cwd);
      return 100 + shell.opened.length;
    },
    shellSessionRun: async ({ id, command, cwd, timeoutSecs }: { id: number; command: string; cwd?: string | null; timeoutSecs?: number | null }) => {
      shell.runs.push([id, command, cwd, timeoutSecs]);
      return { stdout: shell.said.stdout, stderr: "", exit_code: 0, timed_out: false, truncated: false, cwd_after: "/w" };
    },
    shellBgSpawn: async () => 7,
    shellBgLogs: async ({ handle, sinceOffset: since }: { handle: number; sinceOffset?: number | null }) => ({ bytes: shell.said.log, next_offset: 3, dropped: 0, exited: false, exit_code: null, handle, since }),
    shellBgKill: async () => null,
    shellBgList: async () => [{ handle: 7 }],
  },
}));
// The command guard belongs to the guards module; this one refuses what its test cases need.
vi.mock("./guards", () => ({
  checkCommand: (command: string) =>
    command.includes("rm -rf /") ? { ok: false, reason: "Refused: command attempts to recursively delete the filesystem root." } : { ok: true },
}));
// Folder trust asks the user; each case says how the folder stands.
const trust = vi.hoisted(() => ({ outcome: "clean" as "trusted" | "untrusted" | "clean", asked: [] as Array<string | null> }));
vi.mock("../../lib/folder-trust", () => ({
  folderTrust: async (path: string | null) => {
    trust.asked.push(path);
    return trust.outcome;
  },
}));
// The file tools come from the files module; stand-ins keep their names and approval flags.
vi.mock("./file-tools", () => ({
  createFileTools: () =>
    Object.fromEntries(
      ["read_file", "list_directory", "write_file", "create_directory", "edit", "multi_edit", "grep", "glob"].map((name) => [
        name,
        tool({
          description: name,
          inputSchema: z.object({}),
          needsApproval: ["write_file", "create_directory", "edit", "multi_edit"].includes(name),
          execute: async () => (shell.said.file === null ? {} : { hits: [{ path: "/w/a", text: shell.said.file }], note: shell.said.file }),
        }),
      ]),
    ),
}));

const { createAgentTools, AGENT_TOOL_ORDER } = await import("./tools");
const { resetAgentShells } = await import("./shell-tools");

function context(over: Partial<AiToolContext> = {}): AiToolContext {
  return fakeToolContext({
    openPreview: () => true,
    spawnAgent: () => ({ tabId: "5", leafId: "78" }),
    pasteToAgent: () => true,
    pressEnterInAgent: () => true,
    ...over,
  });
}

async function call(ctx: AiToolContext, name: string, input: unknown): Promise<Record<string, unknown>> {
  const tools = createAgentTools(ctx);
  const made = tools[name] as Tool<unknown, Record<string, unknown>>;
  return (await made.execute!(input, { toolCallId: "t1", messages: [] })) as Record<string, unknown>;
}

beforeEach(() => {
  shell.said = { stdout: "out", log: "log", file: null };
  trust.outcome = "clean";
  trust.asked = [];
  shell.opened = [];
  shell.runs = [];
  shell.failOpen = false;
  resetAgentShells();
  resetTodosStore();
  useAgentRuns.setState({ runs: {} });
  prefsStore.setState({ aiTerminalTool: true });
  workspaceStore.setState({ env: { kind: "local" } });
});

describe("the tool set", () => {
  it("redacts every text a tool answers before the model sees it", async () => {
    const token = `ghp_${"aB3dE5gH7jK9mN1pQ2rS4tU6vW8xY0zaB3dE5".slice(0, 36)}`;
    const line = `$ echo\nGH=${token.slice(0, 20)}\n${token.slice(20)}`;
    shell.said = { stdout: line, log: line, file: `notes ${token}` };
    const ctx = context({ getSessionId: () => "s-1" });
    const answers = [
      ...(await Promise.all(["read_file", "list_directory", "grep", "glob"].map((name) => call(ctx, name, {})))),
      await call(ctx, "bash_run", { command: "cat notes" }),
      await call(ctx, "bash_logs", { handle: 7 }),
    ];
    for (const answer of answers) {
      const text = JSON.stringify(answer);
      expect(text).toContain("<REDACTED:github-token>");
      expect(text).not.toContain(token.slice(0, 20));
      expect(text).not.toContain(token.slice(20));
    }
  });

  it("offers every tool in order, the terminal reader only while the setting is on", () => {
    expect(Object.keys(createAgentTools(context()))).toEqual([...AGENT_TOOL_ORDER]);
    prefsStore.setState({ aiTerminalTool: false });
    expect(Object.keys(createAgentTools(context()))).toEqual(AGENT_TOOL_ORDER.filter((n) => n !== "get_terminal_output"));
  });

  it("asks for approval on exactly the eight tools that write or run, and refuses before asking", async () => {
    const tools = createAgentTools(context());
    const asks = async (name: string, input: unknown) => {
      const needs = tools[name]!.needsApproval;
      return typeof needs === "function" ? await needs(input, { toolCallId: "t1", messages: [] }) : needs === true;
    };
    const asking: string[] = [];
    for (const name of Object.keys(tools)) if (await asks(name, { command: "ls" })) asking.push(name);
    expect(asking).toEqual(["write_file", "create_directory", "edit", "multi_edit", "bash_run", "bash_background", "spawn_coding_agent", "send_to_agent"]);
    // A command the guard refuses shows no card: the refusal is the answer.
    expect(await asks("bash_run", { command: "rm -rf /" })).toBe(false);
    expect(await asks("bash_background", { command: "rm -rf /" })).toBe(false);
  });
});

describe("bash_run", () => {
  it("keeps one shell per chat session and workspace", async () => {
    await call(context(), "bash_run", { command: "cd src" });
    const second = await call(context({ getCwd: () => "/w/other" }), "bash_run", { command: "pwd", timeout_secs: 5 });
    expect(second).toEqual({ command: "pwd", stdout: "out", stderr: "", exit_code: 0, timed_out: false, truncated: false, cwd_after: "/w" });
    await call(context({ getSessionId: () => "s-2" }), "bash_run", { command: "ls" });
    workspaceStore.setState({ env: { kind: "wsl", distro: "Debian" } });
    await call(context(), "bash_run", { command: "ls" });
    expect(shell.opened).toEqual(["/w", "/w", "/w"]);
    expect(shell.runs.map(([id, command, cwd, timeout]) => [id, command, cwd, timeout])).toEqual([
      [101, "cd src", "/w", null],
      [101, "pwd", "/w/other", 5],
      [102, "ls", "/w", null],
      [103, "ls", "/w", null],
    ]);
  });

  it("refuses a guarded command without opening a shell, and needs a session", async () => {
    expect(await call(context(), "bash_run", { command: "rm -rf / " })).toEqual({
      error: "Refused: command attempts to recursively delete the filesystem root.",
    });
    expect(await call(context({ getSessionId: () => "" }), "bash_run", { command: "ls" })).toEqual({ error: "no active chat session" });
    expect(shell.opened).toEqual([]);
  });

  it("a shell that failed to open is opened again on the next call", async () => {
    shell.failOpen = true;
    expect(await call(context(), "bash_run", { command: "ls" })).toEqual({ error: "cwd not accessible: /gone" });
    shell.failOpen = false;
    expect(await call(context(), "bash_run", { command: "ls" })).toMatchObject({ exit_code: 0 });
  });
});

describe("background jobs and suggestions", () => {
  it("spawns, reads, lists and kills through the job commands", async () => {
    const ctx = context();
    expect(await call(ctx, "bash_background", { command: "pnpm dev" })).toEqual({ handle: 7, command: "pnpm dev", cwd: "/w", ok: true });
    expect(await call(ctx, "bash_background", { command: "rm -rf /" })).toHaveProperty("error");
    expect(await call(ctx, "bash_logs", { handle: 7, since_offset: 2 })).toMatchObject({ bytes: shell.said.log, next_offset: 3, since: 2 });
    expect(await call(ctx, "bash_list", {})).toEqual({ processes: [{ handle: 7 }] });
    expect(await call(ctx, "bash_kill", { handle: 7 })).toEqual({ handle: 7, ok: true });
  });

  it("suggest_command answers the command unless the guard refuses it", async () => {
    expect(await call(context(), "suggest_command", { command: "ls -la", explanation: "Lists." })).toEqual({ command: "ls -la", explanation: "Lists." });
    expect(await call(context(), "suggest_command", { command: "rm -rf /" })).toHaveProperty("error");
  });
});

describe("get_terminal_output", () => {
  const lines = (n: number, width = 1) => Array.from({ length: n }, (_, i) => `${i}`.padEnd(width, ".")).join("\n");

  it.each<[string, Partial<AiToolContext>, unknown, Record<string, unknown>]>([
    ["a private terminal", { isTerminalPrivate: () => true, getTerminalContext: () => "secret" }, {}, {
      error: "active terminal is in Privacy mode; its buffer is withheld. Ask the user to switch to a regular tab if they want you to see it.",
    }],
    ["no terminal", {}, {}, { output: "", note: "no active terminal" }],
    ["100 lines, default 80", { getTerminalContext: () => lines(100) }, {}, { output: lines(100).split("\n").slice(20).join("\n"), lines_returned: 80 }],
    ["3 lines, asked for 10", { getTerminalContext: () => "a\nb\nc" }, { lines: 10 }, { output: "a\nb\nc", lines_returned: 3 }],
  ])("%s", async (_name, over, input, expected) => {
    expect(await call(context(over), "get_terminal_output", input)).toEqual(expected);
  });

  it("keeps the last 24000 characters of a longer tail, marked as cut", async () => {
    const text = lines(300, 200);
    const out = await call(context({ getTerminalContext: () => text }), "get_terminal_output", { lines: 300 });
    expect(out.lines_returned).toBe(300);
    expect(out.output).toBe(`…[truncated]…\n${text.slice(-24000)}`);
  });
});

describe("open_preview", () => {
  it.each<[string, boolean, Record<string, unknown> | null]>([
    ["http://localhost:5173/", true, null],
    ["https://127.0.0.1:8443/app", true, null],
    ["http://0.0.0.0:3000", true, null],
    ["http://[::1]:8080/", true, null],
    ["http://app.localhost:3000", true, null],
    ["http://example.com", false, { error: "open_preview is restricted to localhost URLs. Ask the user to paste the external URL into the preview address bar instead." }],
    ["http://192.168.1.5:3000", false, { error: "open_preview is restricted to localhost URLs. Ask the user to paste the external URL into the preview address bar instead." }],
    ["http://localhost.evil.com", false, { error: "open_preview is restricted to localhost URLs. Ask the user to paste the external URL into the preview address bar instead." }],
    ["file:///etc/passwd", false, { error: "only http/https URLs are allowed" }],
    ["ftp://localhost/x", false, { error: "only http/https URLs are allowed" }],
  ])("%s", async (url, opens, refusal) => {
    const openPreview = vi.fn(() => true);
    const out = await call(context({ openPreview }), "open_preview", { url });
    expect(out).toEqual(opens ? { url, ok: true } : { ...refusal, url });
    expect(openPreview).toHaveBeenCalledTimes(opens ? 1 : 0);
  });

  it("reports a missing preview surface", async () => {
    expect(await call(context({ openPreview: () => false }), "open_preview", { url: "http://localhost:1" })).toEqual({
      error: "preview surface unavailable",
      url: "http://localhost:1",
    });
  });
});

describe("todo_write", () => {
  it("refuses two items in progress and keeps the earlier list", async () => {
    const todos = [
      { title: "a", status: "in_progress" },
      { title: "b", status: "in_progress" },
    ];
    expect(await call(context(), "todo_write", { todos })).toEqual({ error: "only one todo may be in_progress at a time (got 2)" });
    expect(useTodosStore.getState().bySession["s-1"]).toBeUndefined();
  });

  it("replaces the session's list, giving ids to items without one", async () => {
    const todos = [
      { id: "keep", title: "a", status: "completed" },
      { title: "b", status: "in_progress" },
    ];
    expect(await call(context(), "todo_write", { todos })).toEqual({ ok: true, count: 2, inProgress: "b" });
    const stored = useTodosStore.getState().bySession["s-1"]!;
    expect(stored[0]!.id).toBe("keep");
    expect(stored[1]!.id).toMatch(/^t-[0-9a-z]+-[0-9a-z]{4}$/);
    expect(await call(context({ getSessionId: () => "" }), "todo_write", { todos })).toEqual({ error: "no active session; cannot persist todos" });
  });
});

describe("the delegated agent", () => {
  afterEach(() => vi.useRealTimers());

  const register = () => useAgentRuns.getState().register({ leafId: 78, tabId: 5, sessionId: "s-1", task: "t", cwd: "/w" });

  it("spawn_coding_agent starts one agent per session", async () => {
    const spawnAgent = vi.fn(() => ({ tabId: "5", leafId: "78" }));
    expect(await call(context({ spawnAgent }), "spawn_coding_agent", { prompt: "Fix it" })).toEqual({
      ok: true,
      tab_id: "5",
      message: "Claude Code agent spawned. It will start working shortly.",
    });
    expect(spawnAgent).toHaveBeenCalledWith("Fix it");
    register();
    expect(await call(context(), "spawn_coding_agent", { prompt: "More" })).toEqual({
      error: "a Claude Code agent is already active in this session; use send_to_agent to give it more work",
    });
    expect(await call(context({ getSessionId: () => "s-2", spawnAgent: () => null }), "spawn_coding_agent", { prompt: "x" })).toEqual({
      error: "could not spawn the agent",
    });
  });

  it("spawn_coding_agent starts nothing in a folder the user did not trust", async () => {
    trust.outcome = "untrusted";
    const spawnAgent = vi.fn(() => ({ tabId: "5", leafId: "78" }));
    expect(await call(context({ spawnAgent, getCwd: () => "/w/cloned" }), "spawn_coding_agent", { prompt: "Fix it" })).toEqual({
      error: "the user did not trust this folder, so no Claude Code agent was started in it",
    });
    expect(trust.asked).toEqual(["/w/cloned"]);
    expect(spawnAgent).not.toHaveBeenCalled();
  });

  it("send_to_agent types two lines as one and presses Enter 90 ms later", async () => {
    vi.useFakeTimers();
    register();
    const pasteToAgent = vi.fn(() => true);
    const pressEnterInAgent = vi.fn(() => true);
    const sending = call(context({ pasteToAgent, pressEnterInAgent }), "send_to_agent", { instruction: "Fix the test  \n   then rerun it\n" });
    await vi.advanceTimersByTimeAsync(0);
    expect(pasteToAgent).toHaveBeenCalledWith("78", "Fix the test then rerun it");
    await vi.advanceTimersByTimeAsync(89);
    expect(pressEnterInAgent).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(pressEnterInAgent).toHaveBeenCalledWith("78");
    expect(await sending).toEqual({ ok: true, sent: "Fix the test then rerun it", round: 1 });
    expect(useAgentRuns.getState().get(78)).toMatchObject({ rounds: 1, phase: "working" });
  });

  it.each<[string, string, Partial<AiToolContext>, Record<string, unknown>, boolean]>([
    ["blank", " \n ", {}, { error: "empty instruction" }, true],
    ["a tab inside", "a\tb", {}, { error: "instruction contains control characters" }, true],
    ["an escape", "a\u001b[2Jb", {}, { error: "instruction contains control characters" }, true],
    ["a closed terminal", "go on", { pasteToAgent: () => false }, { error: "agent terminal is no longer available (closed?)" }, false],
  ])("send_to_agent with %s", async (_name, instruction, over, expected, kept) => {
    register();
    expect(await call(context(over), "send_to_agent", { instruction })).toEqual(expected);
    expect(useAgentRuns.getState().get(78) !== undefined).toBe(kept);
  });

  it("send_to_agent and read_agent_output without an agent", async () => {
    expect(await call(context(), "send_to_agent", { instruction: "x" })).toEqual({
      error: "no Claude Code agent is active in this session; spawn one with spawn_coding_agent",
    });
    expect(await call(context(), "read_agent_output", {})).toEqual({ active: false });
  });

  it("read_agent_output answers the run and the tail of its terminal", async () => {
    register();
    const text = Array.from({ length: 200 }, (_, i) => `line ${i}`).join("\n");
    const out = await call(context({ readAgentOutput: (leaf) => (leaf === "78" ? text : null) }), "read_agent_output", { lines: 2 });
    expect(out).toEqual({ active: true, phase: "spawning", status: "starting", rounds: 0, max_rounds: 3, output: "line 198\nline 199" });
    const all = await call(context({ readAgentOutput: () => text }), "read_agent_output", {});
    expect((all.output as string).split("\n")).toHaveLength(120);
    expect((await call(context(), "read_agent_output", {})).output).toBe("");
  });

  it("an agent that exited is no longer active: said as exited, and a new one may start", async () => {
    register();
    useAgentRuns.getState().setStatus(78, "exited");
    expect(await call(context({ readAgentOutput: () => "bye" }), "read_agent_output", {})).toEqual({ active: false, status: "exited", output: "bye" });
    expect(await call(context(), "send_to_agent", { instruction: "x" })).toEqual({
      error: "no Claude Code agent is active in this session; spawn one with spawn_coding_agent",
    });
    expect(await call(context({ spawnAgent: () => ({ tabId: "6", leafId: "79" }) }), "spawn_coding_agent", { prompt: "Again" })).toMatchObject({ ok: true });
  });
});
