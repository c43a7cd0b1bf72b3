import { Chat } from "@ai-sdk/react";
import type { UIMessage, UIMessageChunk } from "ai";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { sharedNative } from "../../lib/testing/fake-native";
import { setupReactRoot } from "../../test/react-root";
import { useAgentRuns } from "../agent/agent-runs";
import { BUILTIN_AGENTS, useAgentsStore } from "../agents-store";
import { type ChatSession, initialAgentMeta, useChatStore } from "../chat-store";
import { usePlanMode } from "../plan-mode";
import type { EffectiveModel } from "../runtime";
import { resetTodosStore, useTodosStore } from "../todos-store";
import { typeValue } from "../../test/input";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

// The chat runtime is not part of the panel: each test gives its session a real chat over a
// transport that streams until the test's stop.
const runtime = vi.hoisted(() => ({
  chats: new Map<string, unknown>(),
  model: { id: "claude-builtin:sonnet", label: "Sonnet", contextLimit: 200_000, builtIn: true } as EffectiveModel,
}));
vi.mock("../runtime", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../runtime")>()),
  getOrCreateChat: (id: string) => runtime.chats.get(id),
  effectiveModel: () => runtime.model,
}));

const { AiComposerProvider, useComposer } = await import("../composer");
const { AiDockPanel } = await import("./index");

const dom = setupReactRoot();
const initial = useChatStore.getState();
const initialPlan = usePlanMode.getState();

function hangingChat(id: string, messages: UIMessage[] = []) {
  const aborted = { value: false };
  const chat = new Chat<UIMessage>({
    id,
    messages,
    transport: {
      sendMessages: async ({ abortSignal }) =>
        new ReadableStream<UIMessageChunk>({
          start(controller) {
            controller.enqueue({ type: "start" });
            abortSignal?.addEventListener("abort", () => {
              aborted.value = true;
              controller.error(new DOMException("aborted", "AbortError"));
            });
          },
        }),
      reconnectToStream: async () => null,
    },
  });
  runtime.chats.set(id, chat);
  return { chat, aborted };
}

const session = (id: string, title: string, updatedAt = Date.now()): ChatSession => ({ id, title, createdAt: updatedAt, updatedAt });

function useSessions(list: ChatSession[], activeId: string) {
  for (const s of list) if (!runtime.chats.has(s.id)) hangingChat(s.id);
  useChatStore.setState({ sessions: list, activeSessionId: activeId, sessionsHydrated: true });
}

let composer: { setDropTarget(over: boolean): void } | null = null;
function ComposerHandle() {
  composer = useComposer();
  return null;
}

// The composer's state belongs to the window, so its provider sits around the dock.
const render = (open = true) =>
  act(() =>
    dom.root.render(
      <AiComposerProvider>
        <ComposerHandle />
        <AiDockPanel open={open} />
      </AiComposerProvider>,
    ),
  );
const $ = <E extends HTMLElement = HTMLElement>(selector: string) => document.querySelector<E>(selector);
const $$ = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
/** Hovers an element and lets the card's opening delay pass; answers the card. */
function hover(el: HTMLElement) {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  act(() => el.dispatchEvent(new PointerEvent("pointerover", { bubbles: true, pointerType: "mouse" })));
  act(() => vi.advanceTimersByTime(1000));
  vi.useRealTimers();
  const card = $('[data-testid="ai-long-chat-card"]');
  expect(card).not.toBeNull();
  return card!;
}
const click = (el: Element | null) => act(() => (el as HTMLElement).click());
const byText = (text: string) => $$("button").find((b) => b.textContent?.trim() === text) ?? null;

beforeEach(async () => {
  sharedNative.reset();
  // Loaded ahead, so that no render of a test waits for the personas file.
  await useAgentsStore.getState().hydrate();
  resetTodosStore();
  usePlanMode.setState(initialPlan, true);
  runtime.chats.clear();
  runtime.model = { id: "claude-builtin:sonnet", label: "Sonnet", contextLimit: 200_000, builtIn: true };
  // Store operations that the placeholder store makes up: new sessions get fresh chats too.
  const newSession = initial.newSession;
  useChatStore.setState({
    ...initial,
    agentMeta: initialAgentMeta(),
    newSession: () => {
      const id = newSession();
      hangingChat(id);
      return id;
    },
  });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("AI dock panel", () => {
  it("marks its root for the drop test and the slide animation, and waits for the sessions", async () => {
    useChatStore.setState({ hydrateSessions: () => new Promise<void>(() => {}) });
    render(false);
    const root = $('[data-testid="ai-dock"]')!;
    expect(root.hasAttribute("data-ai-dock")).toBe(true);
    expect(root.dataset.state).toBe("closed");
    expect(root.textContent).toContain("Loading sessions");
    expect($<HTMLButtonElement>('[aria-label="Sessions"]')!.disabled).toBe(true);
    expect($<HTMLButtonElement>('[aria-label="New chat"]')!.disabled).toBe(true);

    act(() => useSessions([session("s-1", "New chat")], "s-1"));
    render(true);
    expect(root.dataset.state).toBe("open");
    expect(root.textContent).not.toContain("Loading sessions");
    expect($<HTMLButtonElement>('[aria-label="Sessions"]')!.disabled).toBe(false);
    expect($('[data-testid="ai-empty"]')).not.toBeNull();
  });

  it("offers three suggestions that prefill the composer without sending", async () => {
    useSessions([session("s-1", "New chat")], "s-1");
    render();
    const cards = $$('[data-testid="ai-suggestion"]');
    expect(cards.map((c) => c.style.animationDelay)).toEqual(["90ms", "145ms", "200ms"]);
    expect(cards.map((c) => c.firstElementChild?.textContent)).toEqual([
      "Explain the last error",
      "Write a command for me",
      "Catch me up",
    ]);
    click(cards[1]!);
    const input = document.querySelector<HTMLTextAreaElement>('[data-testid="ai-composer-input"]')!;
    expect(input.value).toBe("Give me a command to ");
    await vi.waitFor(() => expect(document.activeElement).toBe(input));
    expect(useChatStore.getState().mini.open).toBe(true);
    expect(runtime.chats.get("s-1")).toHaveProperty("status", "ready");
  });

  it.each([
    [130_000, 200_000, "warn"],
    [175_000, 200_000, "full"],
    [100_000, 200_000, null],
    [175_000, null, null],
  ] as const)("a context of %d on a model of %s tokens shows the long-chat chip as %s", (tokens, limit, level) => {
    runtime.model = { ...runtime.model, contextLimit: limit };
    useSessions([session("s-1", "Build")], "s-1");
    useChatStore.setState({ agentMeta: { ...initialAgentMeta(), lastInputTokens: tokens } });
    render();
    expect($('[data-testid="ai-long-chat"]')?.dataset.level ?? null).toBe(level);
  });

  it("explains the long-chat chip on hover with the request's numbers", () => {
    useSessions([session("s-1", "Build")], "s-1");
    const tokens = { inputTokens: 400_000, outputTokens: 12_345, cachedInputTokens: 100_000 };
    useChatStore.setState({ agentMeta: { ...initialAgentMeta(), lastInputTokens: 130_000, lastCachedTokens: 64_000, tokens } });
    render();
    const chip = $('[data-testid="ai-long-chat"]')!;
    expect(chip.title).toBe("This chat is getting long. Click to start a fresh one.");
    const card = hover(chip);
    const rows = [...card.querySelectorAll("[data-row]")].map((r) => `${r.firstChild!.textContent}=${r.lastChild!.textContent}`);
    expect(card.textContent).toContain("65%130k / 200k");
    expect(rows).toEqual([
      "Model=Sonnet",
      "Last request=130k",
      "Of which cached=64k",
      "Session input=400k",
      "Session output=12k",
      "Cache hit=25%",
      "Window=200k",
    ]);
    expect(card.textContent).toContain("Last request reflects current context size.");
  });

  it("estimates the context from the messages when no request reported it", () => {
    hangingChat("s-1", [{ id: "u", role: "user", parts: [{ type: "text", text: "x".repeat(520_000) }] }]);
    useSessions([session("s-1", "Paste")], "s-1");
    render();
    const chip = $('[data-testid="ai-long-chat"]')!;
    expect(chip.dataset.level).toBe("warn");
    const card = hover(chip);
    const rows = [...card.querySelectorAll("[data-row]")].map((r) => r.firstChild!.textContent);
    expect(rows).toEqual(["Model", "Estimated context", "Window"]);
    expect(card.textContent).toContain("Token count is approximate (chars / 4).");
  });

  it("follows a change of the answering model", () => {
    runtime.model = { ...runtime.model, contextLimit: null };
    useSessions([session("s-1", "Build")], "s-1");
    useChatStore.setState({ agentMeta: { ...initialAgentMeta(), lastInputTokens: 150_000 } });
    render();
    expect($('[data-testid="ai-long-chat"]')).toBeNull();
    runtime.model = { id: "claude-haiku-4-5", label: "Haiku", contextLimit: 160_000, builtIn: false };
    act(() => useChatStore.setState({ selectedModelId: "claude-haiku-4-5" }));
    expect($('[data-testid="ai-long-chat"]')!.dataset.level).toBe("full");
  });

  it("starts a fresh session from the long-chat chip", () => {
    useSessions([session("s-1", "Build")], "s-1");
    useChatStore.setState({ agentMeta: { ...initialAgentMeta(), lastInputTokens: 150_000 } });
    render();
    click($('[data-testid="ai-long-chat"]'));
    const { sessions, activeSessionId } = useChatStore.getState();
    expect(sessions).toHaveLength(2);
    expect(activeSessionId).toBe(sessions[0]!.id);
    expect($('[data-testid="ai-long-chat"]')).toBeNull();
  });

  it("lists, searches, deletes and switches sessions from the session menu", async () => {
    const now = Date.now();
    useSessions([session("s-a", "Fix the build", now), session("s-b", "Deploy notes", now - 1000), session("s-c", "New chat", now - 2000)], "s-a");
    render();
    const trigger = $('[aria-label="Sessions"]')!;
    expect(trigger.title).toBe("Sessions · Fix the build");
    click(trigger);
    const rows = () => $$('[data-testid="ai-session-row"]').map((r) => r.textContent);
    expect(rows()).toEqual(["Fix the build", "Deploy notes", "New chat"]);
    expect($$('[data-testid="ai-session-row"]')[0]!.dataset.active).toBe("true");

    const search = document.querySelector<HTMLInputElement>('input[placeholder="Search sessions…"]')!;
    const type = (value: string) => typeValue(search, value);
    type("DEPLOY");
    expect(rows()).toEqual(["Deploy notes"]);
    type("zzz");
    expect(document.body.textContent).toContain("No sessions match.");
    type("");

    // Deleting does not switch to the row.
    await act(async () => $$('[data-testid="ai-session-row"]')[1]!.querySelector<HTMLElement>('[aria-label="Delete session"]')!.click());
    expect(useChatStore.getState().sessions.map((s) => s.id)).toEqual(["s-a", "s-c"]);
    expect(useChatStore.getState().activeSessionId).toBe("s-a");

    await act(async () => $$('[data-testid="ai-session-row"]')[1]!.querySelector("button")!.click());
    expect(useChatStore.getState().activeSessionId).toBe("s-c");
    expect($('[data-testid="ai-session-row"]')).toBeNull();

    click($('[aria-label="Sessions"]'));
    expect(search.isConnected).toBe(false);
    expect(document.querySelector<HTMLInputElement>('input[placeholder="Search sessions…"]')!.value).toBe("");
    click(byText("New session"));
    expect(useChatStore.getState().sessions).toHaveLength(3);
  });

  it("shows the running bar while a request runs, counts its time and stops the chat", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    const { chat, aborted } = hangingChat("s-1", [{ id: "u0", role: "user", parts: [{ type: "text", text: "hi" }] }]);
    useSessions([session("s-1", "hi")], "s-1");
    render();
    expect($('[data-testid="ai-running"]')).toBeNull();
    await act(async () => {
      void chat.sendMessage({ text: "what broke?" });
    });
    await vi.waitFor(() => expect($('[data-testid="ai-running"]')).not.toBeNull());
    const bar = $('[data-testid="ai-running"]')!;
    expect(bar.textContent).toContain("Thinking…");
    expect(bar.textContent).toContain("0s");
    act(() => useChatStore.getState().patchAgentMeta({ step: "Reading the terminal" }));
    await act(async () => vi.advanceTimersByTime(61_000));
    expect(bar.textContent).toContain("Reading the terminal");
    expect(bar.textContent).toContain("1m 1s");

    await act(async () => byText("Stop")!.click());
    await vi.waitFor(() => expect($('[data-testid="ai-running"]')).toBeNull());
    expect(aborted.value).toBe(true);
  });

  it("closes from the header", () => {
    useSessions([session("s-1", "New chat")], "s-1");
    useChatStore.setState({ mini: { open: true } });
    render();
    const close = $('[title="Close (Esc)"]')!;
    click(close);
    expect(useChatStore.getState().mini.open).toBe(false);
  });

  it("shows the plan-mode bar only while plan mode is on, and the review only with queued changes", () => {
    useSessions([session("s-1", "New chat")], "s-1");
    render();
    expect($('[data-testid="ai-plan-mode"]')).toBeNull();
    expect($('[data-testid="ai-plan-review"]')).toBeNull();
    act(() => usePlanMode.getState().toggle());
    expect($('[data-testid="ai-plan-mode"]')!.textContent).toContain("no edits queued");
    const change = { id: "c1", kind: "edit" as const, path: "a.ts", isNewFile: false, originalContent: "x", proposedContent: "y", description: null };
    act(() => usePlanMode.setState({ queue: [change] }));
    expect($('[data-testid="ai-plan-mode"]')!.textContent).toContain("1 queued");
    expect($('[data-testid="ai-plan-review"]')!.textContent).toContain("1 pending change");
    click($('[aria-label="Reject change"]'));
    expect($('[data-testid="ai-plan-review"]')).toBeNull();
    click(byText("Exit"));
    expect(usePlanMode.getState().active).toBe(false);
    expect($('[data-testid="ai-plan-mode"]')).toBeNull();
  });

  it("loads the session's to-do list and follows its changes", async () => {
    sharedNative.seed("tavro-ai-todos.json", { "todos:s-1": [{ id: "t1", title: "Read the log", status: "in_progress" }] });
    useSessions([session("s-1", "Logs"), session("s-2", "Other")], "s-1");
    render();
    await act(() => vi.waitFor(() => expect($('[data-testid="ai-todos"]')).not.toBeNull()));
    expect($('[data-testid="ai-todos"] header')!.textContent).toBe("Todos0/1");
    act(() => useTodosStore.getState().setTodos("s-1", [{ id: "t1", title: "Read the log", status: "completed" }]));
    expect($('[data-testid="ai-todos"] header')!.textContent).toBe("Todos1/1");
    await act(async () => useChatStore.getState().switchSession("s-2"));
    expect($('[data-testid="ai-todos"]')).toBeNull();
  });

  it("has one status line per delegated agent of the session, which leads to its terminal", () => {
    useSessions([session("s-1", "Work"), session("s-2", "Other")], "s-1");
    const shown: Array<[number, number]> = [];
    useChatStore.setState({ live: { ...useChatStore.getState().live, showPane: (tab, leaf) => void shown.push([tab, leaf]) } });
    const runs = useAgentRuns.getState();
    runs.register({ leafId: 40, tabId: 4, sessionId: "s-1", task: "Fix the build", cwd: null });
    runs.register({ leafId: 41, tabId: 5, sessionId: "s-1", task: "Write the docs", cwd: null });
    runs.register({ leafId: 42, tabId: 6, sessionId: "s-2", task: "Elsewhere", cwd: null });
    render();
    const lines = () => $$('[data-testid="ai-delegated-agent"]').map((l) => [l.dataset.status, l.textContent]);
    expect(lines()).toEqual([
      ["starting", "claudeFix the buildstarting"],
      ["starting", "claudeWrite the docsstarting"],
    ]);
    act(() => {
      runs.setStatus(40, "waiting");
      runs.setPhase(41, "working");
    });
    expect(lines().map(([status]) => status)).toEqual(["waiting", "working"]);
    expect(lines()[0]![1]).toContain("waiting for you");
    act(() => {
      runs.setStatus(40, "done");
      runs.setStatus(41, "exited");
    });
    expect(lines()).toEqual([
      ["done", "claudeFix the builddone"],
      ["exited", "claudeWrite the docsexited"],
    ]);
    click($$('[data-testid="ai-delegated-agent"]')[1]!);
    expect(shown).toEqual([[5, 41]]);
    act(() => useAgentRuns.setState({ runs: {} }));
  });

  it("switches the persona from the header and keeps the choice", async () => {
    const custom = { id: "a-1", name: "Docs writer", description: "Writes the docs.", icon: "pen", builtIn: false, instructions: "Write docs." };
    useSessions([session("s-1", "New chat")], "s-1");
    render();
    act(() => useAgentsStore.setState({ customAgents: [custom], all: [...BUILTIN_AGENTS, custom], activeId: "a-1" }));
    const trigger = $('[title="Agent: Docs writer"]')!;
    act(() => trigger.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    const architect = $$('[data-testid="ai-agent-row"]').find((r) => r.textContent?.startsWith("Architect"))!;
    await act(async () => architect.click());
    expect(useAgentsStore.getState().activeId).toBe("builtin:architect");
    expect(sharedNative.disk("tavro-ai-agents.json")).toMatchObject({ activeAgentId: "builtin:architect" });
    expect($('[title="Agent: Architect"]')).not.toBeNull();
  });

  it("covers the dock with the drop hint while files are dragged over it", () => {
    useSessions([session("s-1", "New chat")], "s-1");
    render();
    expect($('[data-testid="ai-drop-overlay"]')).toBeNull();
    act(() => composer!.setDropTarget(true));
    expect($('[data-testid="ai-drop-overlay"]')!.textContent).toBe("Drop image to attach");
    act(() => composer!.setDropTarget(false));
    expect($('[data-testid="ai-drop-overlay"]')).toBeNull();
  });
});
