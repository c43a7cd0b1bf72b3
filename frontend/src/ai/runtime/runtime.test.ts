import { isToolUIPart, type UIMessage } from "ai";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { prefsStore } from "../../lib/prefs";
import { sharedNative } from "../../lib/testing/fake-native";
import { type AiAgentInput, setRunAiAgent } from "../api-agent";
import { useChatStore } from "../chat-store";
import { NULL_LIVE_BRIDGE } from "../live-bridge";
import { agentStandIn, freshDock } from "../testing/agent-stand-in";
import { answerApproval, effectiveModel, getOrCreateChat, sendMessage, sendUserMessage } from "./index";
import { startChatRuntime } from "./page-start";
import { plugInAiAgent } from "./plug-agent";
import { loadProjectMemory, resetProjectMemory } from "./memory";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

const NO_KEY = "No API key configured for anthropic. Open Settings → AI to add one.";
// The real builder arrives with the model providers; this one answers as it does without a key.
vi.mock("../../models/build", () => ({
  buildConfiguredLanguageModel: async () => {
    throw new Error("No API key configured for anthropic. Open Settings → AI to add one.");
  },
}));

const S = "s-1";

beforeEach(() => {
  freshDock();
  resetProjectMemory();
});
afterEach(() => setRunAiAgent(null));

const toolParts = (m: UIMessage | undefined) => (m?.parts ?? []).filter(isToolUIPart);

describe("approvals on the claude path", () => {
  it.each<[string, boolean, "output" | "none"]>([
    ["approved, the tool runs", true, "output"],
    ["denied, the agent goes on without a result", false, "none"],
  ])("%s: answered natively, the card is marked, the message is never sent again", async (_name, allow, result) => {
    const standIn = agentStandIn([
      {
        events: [{ kind: "toolUse", id: "toolu_1", name: "Bash", input: { command: "rm x" } }, { kind: "permission", requestId: "req-1", toolName: "Bash", input: {}, toolUseId: "toolu_1" }],
        end: "hold",
      },
    ]);
    const chat = getOrCreateChat(S);
    const sending = chat.sendMessage({ text: "clean up" });
    await vi.waitFor(() => expect(toolParts(chat.lastMessage)[0]?.state).toBe("approval-requested"));
    const [part] = toolParts(chat.lastMessage);
    expect(part).toMatchObject({ type: "dynamic-tool", toolName: "Bash", approval: { id: "req-1" } });

    answerApproval(S, "req-1", allow);
    await vi.waitFor(() => expect(toolParts(chat.lastMessage)[0]?.state).toBe("approval-responded"));
    expect(sharedNative.calls.filter(([c]) => c === "claude_chat_permission")).toEqual([
      ["claude_chat_permission", { id: standIn.sends[0]?.id, requestId: "req-1", allow }],
    ]);

    standIn.play(result === "output" ? [{ kind: "toolResult", tool_use_id: "toolu_1", output: "removed", is_error: false }] : []);
    standIn.play([{ kind: "delta", text: "Done." }, { kind: "done", session_id: "a-1", usage: null }]);
    standIn.release();
    await sending;
    await vi.waitFor(() => expect(chat.status).toBe("ready"));
    expect(toolParts(chat.lastMessage)[0]?.state).toBe(result === "output" ? "output-available" : "approval-responded");
    expect(standIn.sends).toHaveLength(1);
    expect(chat.messages.map((m) => m.role)).toEqual(["user", "assistant"]);
  });

  it("an error of the turn becomes the chat's error and the run's error", async () => {
    agentStandIn([{ events: [{ kind: "error", message: "CLAUDE_AUTH_REQUIRED: Not signed in" }], end: { reject: "x" } }]);
    const chat = getOrCreateChat(S);
    await chat.sendMessage({ text: "hi" });
    expect(chat.status).toBe("error");
    expect(chat.error?.message).toBe("CLAUDE_AUTH_REQUIRED: Not signed in");
    expect(useChatStore.getState().agentMeta).toMatchObject({ status: "error", error: "CLAUDE_AUTH_REQUIRED: Not signed in" });
  });
});

describe("stopping a reply", () => {
  it("keeps what it said, marked stopped; a stop before any word leaves a marked empty reply", async () => {
    agentStandIn([
      { events: [{ kind: "delta", text: "Half of the" }], end: "hold" },
      { events: [], end: "hold" },
    ]);
    const chat = getOrCreateChat(S);
    void chat.sendMessage({ text: "explain" });
    await vi.waitFor(() => expect(chat.lastMessage?.role).toBe("assistant"));
    await chat.stop();
    await vi.waitFor(() => expect(chat.lastMessage?.metadata).toMatchObject({ stopped: true }));
    expect(chat.lastMessage?.parts).toMatchObject([{ type: "text", text: "Half of the" }]);

    void chat.sendMessage({ text: "and again" });
    await vi.waitFor(() => expect(chat.status).toBe("submitted"));
    await chat.stop();
    await vi.waitFor(() => expect(chat.messages.map((m) => m.role)).toEqual(["user", "assistant", "user", "assistant"]));
    expect(chat.lastMessage).toMatchObject({ role: "assistant", parts: [], metadata: { stopped: true } });
    expect(chat.error).toBeUndefined();
  });
});

describe("choosing who answers", () => {
  it("claude answers while the selected model has no key; a stored key takes the session to the provider agent", async () => {
    const standIn = agentStandIn([{ events: [{ kind: "done", session_id: null, usage: null }] }]);
    const provider = vi.fn(async () => ({ toUIMessageStream: () => new ReadableStream<never>({ start: (c) => c.close() }) }));
    setRunAiAgent(provider);
    expect(await sendMessage("hi")).toBe(true);
    await vi.waitFor(() => expect(standIn.sends).toHaveLength(1));
    expect(provider).not.toHaveBeenCalled();
    useChatStore.setState({ apiKeys: { anthropic: "sk-ant-x" } });
    expect(await sendMessage("again")).toBe(true);
    await vi.waitFor(() => expect(provider).toHaveBeenCalledTimes(1));
    expect(standIn.sends).toHaveLength(1);
  });

  it("without claude and without a key the turn fails with the model builder's text in the dock", async () => {
    const standIn = agentStandIn([]);
    useChatStore.setState({ claudeCodeAvailable: false });
    // The agent is a chunk of its own; loading it is not what this waits for.
    await plugInAiAgent();
    expect(await sendMessage("hi")).toBe(true);
    const chat = getOrCreateChat(S);
    await vi.waitFor(() => expect(chat.status).toBe("error"));
    expect(chat.error?.message).toBe(NO_KEY);
    expect(useChatStore.getState().agentMeta).toMatchObject({ status: "error", error: NO_KEY });
    expect(standIn.sends).toEqual([]);
  });

  it("a composed message keeps its text first and its images after; only the text reaches the agent", async () => {
    const standIn = agentStandIn([{ events: [{ kind: "done", session_id: null, usage: null }] }]);
    const image = { type: "file" as const, mediaType: "image/png", url: "data:image/png;base64,AA==", filename: "a.png" };
    expect(await sendUserMessage(S, { text: "what is this?", files: [image] })).toBe(true);
    const chat = getOrCreateChat(S);
    await vi.waitFor(() => expect(standIn.sends).toHaveLength(1));
    expect(chat.messages[0]?.parts.map((p) => p.type)).toEqual(["text", "file"]);
    expect(standIn.sends[0]?.prompt).toBe("what is this?");
  });

  it.each<[string, Partial<ReturnType<typeof useChatStore.getState>>, boolean]>([
    ["no agent and no key (the turn then fails in the dock)", { claudeCodeAvailable: false }, true],
    ["no agent, a key", { claudeCodeAvailable: false, apiKeys: { anthropic: "k" } }, true],
    ["no agent, a model that needs no key", { claudeCodeAvailable: false, selectedModelId: "openai-compatible-custom" }, true],
    ["no session", { activeSessionId: null }, false],
  ])("sendMessage with %s answers %s", async (_name, state, expected) => {
    agentStandIn([]);
    useChatStore.setState(state);
    expect(await sendMessage("hi")).toBe(expected);
  });

  it("the provider path gets the dock's context in front of the last user message, the persona and the memory", async () => {
    sharedNative.commands.set("plugin:path|resolve_directory", () => "/home/u/");
    sharedNative.commands.set("fs_read_file", (args) =>
      args.path === "/repo/TAVRO.md" ? { kind: "text", content: "Use pnpm.\n", size: 10 } : Promise.reject("No such file (os error 2)"),
    );
    useChatStore.setState({
      apiKeys: { anthropic: "k" },
      live: { ...NULL_LIVE_BRIDGE, getCwd: () => "/repo/src", getWorkspaceRoot: () => "/repo", isActiveTerminalPrivate: () => true },
    });
    const seen: AiAgentInput[] = [];
    setRunAiAgent(async (input) => {
      seen.push(input);
      input.onStep("Reading files");
      input.onUsage({ inputTokens: 10, outputTokens: 2, cachedInputTokens: 4, lastInputTokens: 10, lastCachedTokens: 4 });
      return {
        toUIMessageStream: () =>
          new ReadableStream({
            start(c) {
              for (const chunk of [
                { type: "text-start", id: "a" },
                { type: "text-delta", id: "a", delta: "Sure." },
                { type: "text-end", id: "a" },
              ] as const)
                c.enqueue(chunk);
              c.close();
            },
          }),
      };
    });
    const chat = getOrCreateChat(S);
    await chat.sendMessage({ text: "why?" });
    const [input] = seen;
    expect(input?.uiMessages.at(-1)?.parts[0]).toEqual({
      type: "text",
      text: "<env>\nworkspace_root: /repo\nactive_terminal_cwd: /repo/src\nactive_terminal_mode: private\n</env>\n\nwhy?",
    });
    expect(chat.messages[0]?.parts[0]).toEqual({ type: "text", text: "why?" });
    expect(input).toMatchObject({ modelId: "claude-sonnet-4-6", agentPersona: { name: "Coder" }, projectMemory: "### Source: TAVRO.md (project)\nUse pnpm." });
    expect(input?.toolContext.getSessionId()).toBe(S);
    expect(chat.lastMessage?.parts.find((p) => p.type === "text")).toMatchObject({ text: "Sure." });
    expect(useChatStore.getState().agentMeta).toMatchObject({ step: "Reading files", tokens: { inputTokens: 10, cachedInputTokens: 4 }, lastInputTokens: 10 });
  });
});

describe("models", () => {
  it("the effective model follows the key of the selected model", () => {
    prefsStore.setState({ claudeCliModel: "opus" });
    useChatStore.setState({ claudeResolvedModel: { alias: "opus", model: "claude-opus-4-8" } });
    expect(effectiveModel()).toEqual({ id: "claude-builtin:opus", label: "Claude Opus 4.8", contextLimit: 200000, builtIn: true });
    useChatStore.setState({ apiKeys: { anthropic: "k" } });
    expect(effectiveModel()).toEqual({ id: "claude-sonnet-4-6", label: "Claude Sonnet 4.6", contextLimit: 200000, builtIn: false });
  });
});

describe("project memory", () => {
  function files(contents: Record<string, string>) {
    sharedNative.commands.set("plugin:path|resolve_directory", () => "/home/u");
    sharedNative.commands.set("fs_read_file", (args) => {
      const text = contents[args.path as string];
      return text === undefined ? Promise.reject("No such file (os error 2)") : { kind: "text", content: text, size: text.length };
    });
  }
  const reads = () => sharedNative.calls.filter(([c]) => c === "fs_read_file").length;

  it("puts TAVRO.md first, skips blank files and keeps the result for 30 s", async () => {
    files({ "/r/CLAUDE.md": "b", "/r/TAVRO.md": "a", "/home/u/.claude/CLAUDE.md": "  \n" });
    let now = 1000;
    expect(await loadProjectMemory("/r/", () => now)).toBe("### Source: TAVRO.md (project)\na\n\n### Source: CLAUDE.md (project)\nb");
    files({ "/r/TAVRO.md": "changed" });
    now += 29_999;
    expect(await loadProjectMemory("/r/", () => now)).toContain("\na\n");
    expect(reads()).toBe(3);
    now += 1;
    expect(await loadProjectMemory("/r/", () => now)).toBe("### Source: TAVRO.md (project)\nchanged");
  });

  it("takes the secrets out of what the memory files say", async () => {
    files({ "/r/TAVRO.md": "Deploy with DEPLOY_PASSWORD=hunter2." });
    expect(await loadProjectMemory("/r")).toBe("### Source: TAVRO.md (project)\nDeploy with DEPLOY_PASSWORD=<REDACTED>");
  });

  it("cuts a long memory with a note", async () => {
    files({ "/r/TAVRO.md": "x".repeat(40_000) });
    const memory = await loadProjectMemory("/r");
    expect(memory).toBe(`${"### Source: TAVRO.md (project)\n".concat("x".repeat(40_000)).slice(0, 32768)}\n\n[memory truncated at 32768 bytes]`);
  });

  it("knows nothing without a root or files", async () => {
    files({});
    expect(await loadProjectMemory(null)).toBeNull();
    expect(await loadProjectMemory("/empty")).toBeNull();
  });
});

describe("start of the page", () => {
  it("stops the turns an earlier load left running in its sessions and says so there", async () => {
    agentStandIn([]);
    // Another page of the window runs turns of its own: those are not this page's leftovers.
    sharedNative.commands.set("claude_chat_list", () => [`${S}:123`, "s-gone:9", "e2e-3"]);
    await startChatRuntime();
    const cancels = sharedNative.calls.filter(([c]) => c === "claude_chat_cancel").map(([, a]) => a.id);
    expect(cancels).toEqual([`${S}:123`]);
    await vi.waitFor(() => expect(sharedNative.data("tavro-ai-sessions.json")[`messages:${S}`]).toBeDefined());
    const stored = sharedNative.data("tavro-ai-sessions.json")[`messages:${S}`] as UIMessage[];
    expect(stored.at(-1)?.parts).toEqual([{ type: "text", text: "This reply was stopped because the window was reloaded." }]);
    expect(Object.keys(sharedNative.data("tavro-ai-sessions.json"))).not.toContain("messages:s-gone");
  });
});
