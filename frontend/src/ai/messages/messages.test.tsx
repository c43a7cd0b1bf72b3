import { Chat } from "@ai-sdk/react";
import type { ChatTransport, UIMessage, UIMessageChunk } from "ai";
import { act } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { prefsStore } from "../../lib/prefs";
import { setupReactRoot } from "../../test/react-root";
import { initialAgentMeta, useChatStore } from "../chat-store";
import { INSERT_REFUSALS, type InsertOutcome, NULL_LIVE_BRIDGE } from "../live-bridge";
import { settle, sharedNative } from "../../lib/testing/fake-native";
import { MessageList } from "./index";
import { loadMarkdown } from "./lazy-markdown";
import { parseUserText } from "./user-text";
import { activitySummary, formatSize, groupParts, type AnyPart } from "./tools";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));
const runtime = vi.hoisted(() => ({ sendMessage: vi.fn(async (_text: string) => true) }));
vi.mock("../runtime", () => ({ sendMessage: runtime.sendMessage, getOrCreateChat: () => null }));
// The sign-in card is built beside this view; a stand-in with its test id is enough here.
vi.mock("../signin", () => ({
  ClaudeSignInCard: ({ onDismiss }: { onDismiss: () => void }) => (
    <div data-testid="claude-signin-card">
      <button type="button" onClick={onDismiss}>
        Dismiss
      </button>
    </div>
  ),
}));

const dom = setupReactRoot();
// The answers' renderer loads on first use; here it is in before the first answer.
beforeAll(() => loadMarkdown());
const respond = vi.fn();

beforeEach(() => {
  // happy-dom lays nothing out: give the log a 600 px view and every row 80 px.
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.hasAttribute("data-ai-scroll") ? 600 : 0;
  });
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.hasAttribute("data-index") ? 80 : 0;
  });
  useChatStore.setState({ agentMeta: initialAgentMeta(), live: NULL_LIVE_BRIDGE, approvalResponder: respond });
  prefsStore.setState({ aiAlwaysAllowTools: [] });
});
afterEach(() => respond.mockReset());

/** A transport whose streams the test writes. */
function controlledTransport() {
  let opened!: (c: ReadableStreamDefaultController<UIMessageChunk>) => void;
  const stream = new Promise<ReadableStreamDefaultController<UIMessageChunk>>((resolve) => (opened = resolve));
  const transport: ChatTransport<UIMessage> = {
    sendMessages: async () => new ReadableStream<UIMessageChunk>({ start: (c) => opened(c) }),
    reconnectToStream: async () => null,
  };
  return { transport, stream };
}

/** Sends a message through a controlled transport; answers the stream, and the send to end it. */
async function sendOpen(chat: Chat<UIMessage>, stream: Promise<ReadableStreamDefaultController<UIMessageChunk>>) {
  let sent!: Promise<void>;
  const controller = await act(async () => {
    sent = chat.sendMessage({ text: "go" });
    return stream;
  });
  return { controller, end: () => act(async () => (controller.close(), await sent)) };
}

const user = (text: string, id = `u-${Math.random()}`): UIMessage => ({ id, role: "user", parts: [{ type: "text", text }] });
const assistant = (parts: AnyPart[], id = `a-${Math.random()}`): UIMessage => ({ id, role: "assistant", parts });
const tool = (name: string, extra: Record<string, unknown>): AnyPart =>
  ({ type: `tool-${name}`, toolCallId: `c-${Math.random()}`, state: "output-available", input: {}, output: {}, ...extra }) as AnyPart;

function show(messages: UIMessage[], transport = controlledTransport().transport) {
  const chat = new Chat<UIMessage>({ id: "s-test", messages, transport });
  act(() => dom.root.render(<MessageList chat={chat} />));
  return chat;
}

const q = (sel: string) => dom.container.querySelector<HTMLElement>(sel);
const qa = (sel: string) => Array.from(dom.container.querySelectorAll<HTMLElement>(sel));
const click = (el: HTMLElement | null | undefined) => act(() => el!.click());
const button = (text: string) => qa("button").find((b) => b.textContent === text || b.getAttribute("aria-label") === text);

describe("user messages", () => {
  it.each([
    ['<selection source="terminal">\nls\nfoo\n</selection>', null, ["Terminal selection · 2L"], ""],
    ['<tavro-command name="init" />\n\nset it up', "init", [], "set it up"],
    ['<tavro-command name="review" state="draft" />', "review", [], ""],
    ['<tavro-command name="Bad" />\nhi', null, [], '<tavro-command name="Bad" />\nhi'],
    [
      '<snippet name="fmt">\nrun fmt\n</snippet>\n\n<selection source="editor">\nx\n</selection>\n\n<file name="a.ts" mediaType="text/plain">\none\ntwo\n\n\n</file>\n\nwhy?',
      null,
      ["Editor selection · 1L", "a.ts · 2L", "#fmt"],
      "why?",
    ],
    ['<file name="empty.txt" mediaType="text/plain">\n\n</file>', null, ["empty.txt"], ""],
  ])("%j → command %s, chips %j, text %j", (text, command, chips, body) => {
    const parsed = parseUserText(text);
    expect(parsed.command?.name ?? null).toBe(command);
    expect(parsed.chips.map((c) => c.label)).toEqual(chips);
    expect(parsed.body).toBe(body);
  });

  it("shows chips and the typed text; a block-only message shows no text and copies its raw text", () => {
    const raw = '<selection source="terminal">\nnpm test\n</selection>';
    show([user('<tavro-command name="plan" />\n\n<file name="x.md" mediaType="text/plain">\nhi\n</file>\n\nplan it'), user(raw)]);
    const [first, second] = qa('[data-testid="ai-message"][data-role="user"]');
    expect(first!.querySelector('[data-chip="command"]')!.textContent).toBe("/planPlan mode");
    expect(first!.querySelector('[data-chip="file"]')!.textContent).toBe("x.md · 1L");
    expect(first!.textContent).toContain("plan it");
    expect(second!.querySelector('[data-chip="selection"]')!.textContent).toBe("Terminal selection · 1L");
    expect(second!.querySelector(".whitespace-pre-wrap")).toBeNull();
  });
});

describe("assistant messages", () => {
  it.each([
    [
      "text, a command, a search and text",
      [{ type: "text", text: "first" }, tool("bash_run", { input: { command: "ls" } }), tool("grep", { input: { pattern: "x" } }), { type: "text", text: "last" }],
      ["single", "activity", "single"],
      ["1 command, 1 search"],
    ],
    ["one read", [tool("read_file", { input: { path: "a.ts" } })], ["single"], []],
    ["two reads", [tool("read_file", {}), { type: "step-start" }, tool("read_file", {})], ["activity"], ["2 files"]],
    [
      "an asking call splits a run",
      [tool("glob", {}), tool("edit", { state: "approval-requested", approval: { id: "ap" } }), tool("glob", {})],
      ["single", "single", "single"],
      [],
    ],
  ] as [string, AnyPart[], string[], string[]][])("%s", (_name, parts, kinds, summaries) => {
    const groups = groupParts(parts);
    expect(groups.map((g) => g.kind)).toEqual(kinds);
    expect(groups.flatMap((g) => (g.kind === "activity" ? [activitySummary(g.parts.map((p) => p.type.slice(5)))] : []))).toEqual(summaries);
  });

  it.each([
    [["read_file", "read_file", "grep", "glob", "bash_run", "edit", "write_file", "run_subagent", "todo_write", "Bash"], "2 files, 1 command, 2 searches, 2 edits, 1 task, 2 steps"],
    [["bash_kill"], "1 command"],
  ])("activity summary of %j", (names, summary) => expect(activitySummary(names)).toBe(summary));

  it("renders an activity row, a read row and the claude agent's tools by name", () => {
    show([
      assistant([
        { type: "text", text: "Looking." },
        tool("bash_run", { input: { command: "ls" }, state: "output-error", errorText: "boom" }),
        tool("grep", { input: { pattern: "x" } }),
        { type: "text", text: "Now reading." },
        tool("read_file", { input: { path: "src/a.ts" } }),
        { type: "text", text: "And the terminal." },
        { type: "dynamic-tool", toolName: "mcp__tavro-terminal__read_terminal", toolCallId: "t1", state: "output-available", input: {}, output: "$ ls" },
        { type: "text", text: "Then build." },
        { type: "dynamic-tool", toolName: "Bash", toolCallId: "t2", state: "input-available", input: { command: "make" } },
      ] as AnyPart[]),
    ]);
    const row = q("[data-activity-row]")!;
    expect(row.querySelector("[data-activity-summary]")!.textContent).toBe("Worked · 1 command, 1 search failed");
    // A failed member opens the row and its own card.
    expect(row.querySelector('[data-tool-name="bash_run"] [data-part="error"]')!.textContent).toContain("boom");
    expect(q("[data-read-row]")!.textContent).toBe("Readsrc/a.ts");
    const terminal = q('[data-testid="ai-tool-card"][data-tool-name="mcp__tavro-terminal__read_terminal"]')!;
    expect(terminal.textContent).toContain("Terminalread_terminal");
    const bash = q('[data-testid="ai-tool-card"][data-tool-name="Bash"]')!;
    expect(bash.textContent).toContain("Bash");
    expect(bash.querySelector('[aria-label="running"]')).not.toBeNull();
  });

  it.each([
    ["list_directory", { path: "." }, { entries: [{ name: "b.txt", kind: "file" }, { name: "src", kind: "dir" }] }, "src/b.txt"],
    ["list_directory", { path: "." }, { entries: [] }, "empty"],
    ["glob", { pattern: "*.q" }, { matches: [] }, "no matches"],
    ["create_directory", { path: "d" }, { ok: true }, "✓ created · d"],
    ["bash_background", { command: "npm run dev" }, { handle: "job-1" }, "job-1 running npm run dev"],
    ["grep", { pattern: "x" }, { hits: [], files_scanned: 12 }, "no matches · 12 files scanned"],
    ["other_tool", {}, "plain answer", "plain answer"],
  ])("%s output %j reads %j", (name, input, output, text) => {
    show([assistant([tool(name, { input, output })])]);
    const card = q(`[data-tool-name="${name}"]`)!;
    const header = card.querySelector("button")!;
    if (header.getAttribute("aria-expanded") !== "true") click(header);
    expect(card.textContent!.replace(/\s+/g, " ")).toContain(text);
  });

  it("a grep with 250 hits shows 200 rows, highlights the pattern and counts 250 hits", () => {
    const hits = Array.from({ length: 250 }, (_, i) => ({ rel: `f${i}.ts`, line: i + 1, text: `const Foo = foo${i}` }));
    show([assistant([tool("grep", { input: { pattern: "foo" }, output: { hits, files_scanned: 40, truncated: true } })])]);
    click(q('[data-tool-name="grep"] button'));
    expect(qa("[data-grep-hit]")).toHaveLength(200);
    expect(qa("[data-grep-hit]")[0]!.querySelectorAll("mark")).toHaveLength(2);
    expect(q("[data-grep-footer]")!.textContent).toBe("250 hits · 40 files · truncated");
  });

  it("a command result starts on stderr when stdout is empty and shows the exit code", () => {
    show([assistant([tool("bash_run", { input: { command: "false", cwd: "/w" }, output: { stdout: "", stderr: "bad", exit_code: 2, cwd_after: "/w/x" } })])]);
    click(q('[data-tool-name="bash_run"] button'));
    const tabs = qa('[role="tab"]');
    expect(tabs.map((t) => [t.textContent, t.getAttribute("aria-selected"), (t as HTMLButtonElement).disabled])).toEqual([
      ["stdout 0", "false", true],
      ["stderr 3", "true", false],
    ]);
    const result = q('[data-part="command-result"]')!.textContent!;
    expect(result).toContain("exit 2");
    expect(result).toContain("cwd → /w/x");
  });

  it("a suggestion inserts into the active terminal without a line end", async () => {
    const insert = vi.fn(() => Promise.resolve("inserted" as const));
    useChatStore.setState({ live: { ...NULL_LIVE_BRIDGE, insertAtPrompt: insert } });
    show([assistant([tool("suggest_command", { input: { intent: "list" }, output: { command: "ls -la", explanation: "Lists." } })])]);
    click(q('[data-tool-name="suggest_command"] button'));
    await act(async () => button("Insert into active terminal")!.click());
    expect(insert).toHaveBeenCalledWith("ls -la");
    expect(button("Insert into active terminal")!.textContent).toBe("Inserted");
  });

  it("a suggestion is not inserted while a program runs in the terminal, and the card says why", async () => {
    useChatStore.setState({ live: { ...NULL_LIVE_BRIDGE, insertAtPrompt: () => Promise.resolve("busy" as const) } });
    show([assistant([tool("suggest_command", { input: {}, output: { command: "ls" } })])]);
    click(q('[data-tool-name="suggest_command"] button'));
    await act(async () => button("Insert into active terminal")!.click());
    expect(q('[data-part="insert-refused"]')?.textContent).toContain("A program is running");
    expect(button("Insert into active terminal")!.textContent).toBe("Insert");
  });

  it.each([
    [0, "0B"],
    [1023, "1023B"],
    [1536, "1.5KB"],
    [3 * 1024 * 1024, "3.0MB"],
  ])("size %d reads %s", (n, s) => expect(formatSize(n)).toBe(s));
});

describe("approvals", () => {
  const asking = (name: string, id: string, input: Record<string, unknown> = { path: "src/a.ts", content: "x" }) =>
    assistant([tool(name, { state: "approval-requested", input, approval: { id } })]);
  const dynamicAsking = (name: string, id: string) =>
    assistant([
      { type: "dynamic-tool", toolName: name, toolCallId: `c-${id}`, state: "approval-requested", input: { command: "ls" }, approval: { id } } as AnyPart,
    ]);

  beforeEach(() => {
    useChatStore.setState({ live: { ...NULL_LIVE_BRIDGE, getCwd: () => "/home/u/proj", getWorkspaceRoot: () => "/home/u/proj" } });
    sharedNative.commands.set("plugin:path|resolve_directory", () => "/home/u");
    sharedNative.commands.set("fs_canonicalize", ({ path }) => {
      throw `No such file or directory (os error 2): ${String(path)}`;
    });
  });

  it("a claude CLI permission request keeps the general card and answers through the store", () => {
    show([user("list"), dynamicAsking("Bash", "ap-cli")]);
    const card = q('[data-approval-card][data-tool-name="Bash"]')!;
    expect(card.textContent).toContain("ls");
    expect(q('[data-testid="ai-tool-approval"]')).toBeNull();
    click(q('[data-testid="ai-deny"]'));
    click(q('[data-testid="ai-approve"]'));
    expect(respond.mock.calls).toEqual([["ap-cli", false]]);
  });

  it("the provider agent's write_file asks with its own card", () => {
    show([user("edit it"), asking("write_file", "ap-1", { path: "src/a.ts", content: "one\ntwo\n" })]);
    const card = q('[data-testid="ai-tool-approval"][data-tool-name="write_file"]')!;
    expect(card.textContent).toContain("Tavro wants to create a file");
    expect(card.textContent).toContain("src/a.ts");
    expect(card.textContent).toContain("2 lines · review in the diff tab");
    expect(q("[data-approval-card]")).toBeNull();
    click(button("Don't allow"));
    click(button("Allow"));
    expect(respond.mock.calls).toEqual([["ap-1", false]]);
  });

  it("an always-allowed edit inside the workspace is approved once, without a card", async () => {
    prefsStore.setState({ aiAlwaysAllowTools: ["edit"] });
    const messages = [user("go"), asking("edit", "ap-always", { path: "src/a.ts", old_string: "a", new_string: "b" })];
    show(messages);
    await act(() => vi.waitFor(() => expect(respond).toHaveBeenCalled()));
    expect(q('[data-testid="ai-tool-approval"]')).toBeNull();
    show(messages);
    await settle();
    expect(respond.mock.calls).toEqual([["ap-always", true]]);
  });

  it.each([
    ["/home/u/.bashrc", "ap-rc"],
    ["/home/u/.claude/settings.json", "ap-agent"],
    ["/tmp/elsewhere.txt", "ap-outside"],
    ["../other/a.ts", "ap-up"],
  ])("an always-allowed write to %s still asks", async (path, id) => {
    prefsStore.setState({ aiAlwaysAllowTools: ["write_file"] });
    show([user("go"), asking("write_file", id, { path, content: "x" })]);
    await act(() => vi.waitFor(() => expect(q('[data-testid="ai-tool-approval"]')).not.toBeNull()));
    expect(respond).not.toHaveBeenCalled();
    click(button("Allow"));
    expect(respond.mock.calls).toEqual([[id, true]]);
  });

  it("a link inside the workspace that leads to a start-up file still asks", async () => {
    prefsStore.setState({ aiAlwaysAllowTools: ["write_file"] });
    sharedNative.commands.set("fs_canonicalize", ({ path }) => (path === "/home/u/proj/rc" ? "/home/u/.bashrc" : path));
    show([user("go"), asking("write_file", "ap-link", { path: "rc", content: "x" })]);
    await act(() => vi.waitFor(() => expect(q('[data-testid="ai-tool-approval"]')).not.toBeNull()));
    expect(respond).not.toHaveBeenCalled();
  });

  it("with edit always allowed, a bash_run request shows its card without Always allow this", () => {
    prefsStore.setState({ aiAlwaysAllowTools: ["edit"] });
    show([user("go"), asking("bash_run", "ap-run", { command: "npm test", cwd: "/home/u/proj" })]);
    const card = q('[data-testid="ai-tool-approval"][data-tool-name="bash_run"]')!;
    expect(card.textContent).toContain("Tavro wants to run a command");
    expect(card.textContent).toContain("npm test");
    expect(button("Always allow this")).toBeUndefined();
  });
});

describe("code cards", () => {
  it.each([
    ["pwsh", "powershell", "PS>", true],
    ["console", "bash", "$", true],
    ["bat", "cmd", ">", true],
    ["yml", "yaml", null, false],
    ["c", "c", null, false],
  ])("a block tagged %s shows as %s", (tag, shown, prompt, runnable) => {
    show([assistant([{ type: "text", text: `\`\`\`${tag}\nfirst\nsecond\n\`\`\`` }])]);
    const card = q("[data-code-card]")!;
    expect(card.querySelector("[data-code-language]")!.textContent).toBe(shown);
    expect(card.querySelector('[aria-label="Run in active terminal"]') !== null).toBe(runnable);
    if (prompt) expect(qa("[data-code-card] pre > div").map((d) => d.textContent)).toEqual([`${prompt}first`, `${prompt}second`]);
  });

  it.each<[InsertOutcome, string, string | null]>([
    ["inserted", "Sent", null],
    ["busy", "Run", INSERT_REFUSALS.busy],
  ])("Run puts the block at the prompt unchanged (%s)", async (outcome, label, refusal) => {
    const insert = vi.fn(() => Promise.resolve(outcome));
    useChatStore.setState({ live: { ...NULL_LIVE_BRIDGE, insertAtPrompt: insert } });
    show([assistant([{ type: "text", text: "```sh\nmake && make test\n```" }])]);
    await act(async () => click(button("Run in active terminal")));
    expect(insert).toHaveBeenCalledWith("make && make test");
    expect(button("Run in active terminal")!.textContent).toBe(label);
    expect(q('[data-code-card] [data-part="insert-refused"]')?.textContent ?? null).toBe(refusal);
  });

  it("while streaming, a half-received sh block shows the generating placeholder", async () => {
    const { transport, stream } = controlledTransport();
    const chat = show([user("how?")], transport);
    const { controller, end } = await sendOpen(chat, stream);
    await act(async () => {
      controller.enqueue({ type: "start" });
      controller.enqueue({ type: "text-start", id: "t" });
      controller.enqueue({ type: "text-delta", id: "t", delta: "Try:\n\n```sh\nrm -rf bu" });
    });
    await vi.waitFor(() => expect(q('[data-code-card="generating"]')?.textContent).toBe("Generating bash…"));
    expect(dom.container.textContent).not.toContain("rm -rf");
    await end();
    expect(q('[data-code-card="bash"]')!.textContent).toContain("rm -rf bu");
  });
});

describe("below the messages", () => {
  it("an error beginning with CLAUDE_AUTH_REQUIRED shows the sign-in card; others the generic error", async () => {
    for (const [message, card] of [
      ["CLAUDE_AUTH_REQUIRED: not signed in", "claude-signin-card"],
      ["rate limited", "ai-error"],
    ]) {
      const transport: ChatTransport<UIMessage> = {
        sendMessages: async () => Promise.reject(new Error(message)),
        reconnectToStream: async () => null,
      };
      const chat = show([], transport);
      await act(() => chat.sendMessage({ text: "hi" }));
      expect(q(`[data-testid="${card}"]`)).not.toBeNull();
      expect(qa('[data-testid="ai-error"], [data-testid="claude-signin-card"]')).toHaveLength(1);
      if (card === "ai-error") expect(q('[data-testid="ai-error"]')!.textContent).toBe("Something went wrong.Dismissrate limited");
      click(button("Dismiss"));
      expect(chat.error).toBeUndefined();
      expect(q(`[data-testid="${card}"]`)).toBeNull();
    }
  });

  it("a refused key names what failed, never the sign-in card; a provider's leads to the key settings", async () => {
    const envKey =
      "The API key in ANTHROPIC_API_KEY was refused. Claude Code uses that key instead of your Claude sign-in, so signing in will not help: correct the key, or remove ANTHROPIC_API_KEY from the environment Tavro starts in, then restart Tavro.";
    const provider = "OpenRouter refused the API key (HTTP 401): Incorrect API key provided";
    for (const [message, title, settings] of [
      [envKey, "Claude Code's API key (ANTHROPIC_API_KEY) was refused.", false],
      [provider, "OpenRouter refused the API key.", true],
    ] as const) {
      const transport: ChatTransport<UIMessage> = {
        sendMessages: async () => Promise.reject(new Error(message)),
        reconnectToStream: async () => null,
      };
      const chat = show([], transport);
      await act(() => chat.sendMessage({ text: "hi" }));
      expect(q('[data-testid="claude-signin-card"]')).toBeNull();
      const card = q('[data-testid="ai-error"]')!;
      expect(card.textContent).toContain(title);
      expect(card.textContent).toContain(message);
      expect(card.textContent).not.toContain("Something went wrong.");
      const open = q('[data-testid="ai-error-key-settings"]');
      expect(open !== null).toBe(settings);
      if (open) {
        click(open);
        await vi.waitFor(() => expect(sharedNative.calls.some(([c, a]) => c === "open_settings_window" && a.tab === "models")).toBe(true));
      }
      click(button("Dismiss"));
    }
  });

  it("waits with the step or Thinking… while the last message is the user's", async () => {
    const { transport, stream } = controlledTransport();
    const chat = show([], transport);
    const { end } = await sendOpen(chat, stream);
    expect(q("[data-waiting-row]")!.textContent).toBe("Thinking…");
    act(() => useChatStore.getState().patchAgentMeta({ step: "Reading files" }));
    expect(q("[data-waiting-row]")!.textContent).toBe("Reading files");
    await end();
    expect(q("[data-waiting-row]")).toBeNull();
  });

  it("offers to keep going after a step cap, and shows the trimming notice", () => {
    useChatStore.getState().patchAgentMeta({ hitStepCap: true, compactionNotice: { droppedCount: 1, at: 1 } });
    show([user("go"), assistant([{ type: "text", text: "done a lot" }])]);
    expect(q("[data-compaction-notice]")!.textContent).toBe("Trimmed 1 older step to keep this chat fast.Dismiss");
    click(button("Keep going"));
    expect(runtime.sendMessage).toHaveBeenCalledWith("Continue from where you stopped. Don't recap — just keep going.");
    expect(useChatStore.getState().agentMeta.hitStepCap).toBe(false);
    expect(q("[data-continue-offer]")).toBeNull();
    click(button("Dismiss"));
    expect(useChatStore.getState().agentMeta.compactionNotice).toBeNull();
  });
});

describe("long chats", () => {
  it("a 2,000-message session mounts only the rows in view", () => {
    const messages = Array.from({ length: 2000 }, (_, i) =>
      i % 2 ? assistant([{ type: "text", text: `answer ${i}` }], `m${i}`) : user(`question ${i}`, `m${i}`),
    );
    show(messages);
    const mounted = qa('[data-testid="ai-message"]').length;
    expect(mounted).toBeGreaterThan(0);
    expect(mounted).toBeLessThan(30);
  });
});
