import type { UIMessage } from "ai";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { sharedNative } from "../lib/testing/fake-native";
import { type ChatSession, type DockChat, initialAgentMeta, useChatStore } from "./chat-store";
import {
  CHAT_CACHE_LIMIT,
  cachedChat,
  deriveTitle,
  MESSAGE_WRITE_DELAY_MS,
  registerChat,
  resetSessionCaches,
  SESSIONS_FILE,
  takePreloadedMessages,
} from "./sessions";
import { resetTodosStore, useTodosStore } from "./todos-store";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

const stored = () => sharedNative.data(SESSIONS_FILE);
const session = (id: string, title: string, at = 1): ChatSession => ({ id, title, createdAt: at, updatedAt: at });
const text = (role: "user" | "assistant", t: string, id = `${role}-${t.length}`): UIMessage => ({ id, role, parts: [{ type: "text", text: t }] });

beforeEach(() => {
  sharedNative.reset();
  resetSessionCaches();
  resetTodosStore();
  useChatStore.setState({ sessionsHydrated: false, sessions: [], activeSessionId: null, agentMeta: initialAgentMeta() });
});
afterEach(() => vi.useRealTimers());

/** A new window: its store forgets everything, the file stays. */
function relaunch() {
  resetSessionCaches();
  useChatStore.setState({ sessionsHydrated: false, sessions: [], activeSessionId: null });
}

const state = () => useChatStore.getState();

describe("hydration", () => {
  it("a first launch makes one new chat and writes the list and the active id", async () => {
    await state().hydrateSessions();
    const [only] = state().sessions;
    expect(state().sessions).toHaveLength(1);
    expect(only).toMatchObject({ title: "New chat" });
    expect(only?.id).toMatch(/^s-[0-9a-z]+-[0-9a-z]{6}$/);
    await vi.waitFor(() => expect(stored()).toEqual({ sessions: [only], activeId: only?.id }));
  });

  it("a relaunch without a session to return to reuses a newest session that is still a new chat, and opens on it", async () => {
    sharedNative.seed(SESSIONS_FILE, { sessions: [session("s-b", "New chat", 2), session("s-a", "Old", 1)], activeId: "s-gone" });
    await state().hydrateSessions();
    expect(state().sessions.map((s) => s.id)).toEqual(["s-b", "s-a"]);
    expect(state().activeSessionId).toBe("s-b");
    await vi.waitFor(() => expect(stored().activeId).toBe("s-b"));
    expect(sharedNative.log).not.toContain(`set ${SESSIONS_FILE} sessions`);
  });

  it("a relaunch opens the conversation that was on screen, with its messages, and adds no new chat", async () => {
    sharedNative.seed(SESSIONS_FILE, {
      sessions: [session("s-b", "New chat", 2), session("s-a", "Old", 1)],
      activeId: "s-a",
      "messages:s-a": [text("user", "hi"), text("assistant", "hello")],
    });
    await state().hydrateSessions();
    expect(state().activeSessionId).toBe("s-a");
    expect(state().sessions.map((s) => s.id)).toEqual(["s-b", "s-a"]);
    expect(takePreloadedMessages("s-a")?.map((m) => m.role)).toEqual(["user", "assistant"]);
    expect(sharedNative.log.filter((l) => l.startsWith("set "))).toEqual([]);
  });

  it("a reply cut off while it streamed keeps its text, marked as stopped", async () => {
    const cut: UIMessage = { id: "a-1", role: "assistant", parts: [{ type: "text", text: "Half an ans", state: "streaming" }] };
    sharedNative.seed(SESSIONS_FILE, { sessions: [session("s-a", "Old", 1)], activeId: "s-a", "messages:s-a": [text("user", "hi"), cut] });
    await state().hydrateSessions();
    const [, reply] = takePreloadedMessages("s-a")!;
    expect(reply).toMatchObject({ id: "a-1", parts: [{ type: "text", text: "Half an ans", state: "done" }], metadata: { stopped: true } });
    // Also when the reload's note follows it.
    relaunch();
    const note = text("assistant", "This reply was stopped because the window was reloaded.", "n-1");
    sharedNative.seed(SESSIONS_FILE, { sessions: [session("s-a", "Old", 1)], activeId: "s-a", "messages:s-a": [text("user", "hi"), cut, note] });
    await state().hydrateSessions();
    expect(takePreloadedMessages("s-a")!.map((m) => (m.metadata as { stopped?: boolean } | undefined)?.stopped ?? false)).toEqual([false, true, false]);
  });

  it("a relaunch after a titled chat puts a new chat in front", async () => {
    sharedNative.seed(SESSIONS_FILE, { sessions: [session("s-a", "Fix the build")] });
    await Promise.all([state().hydrateSessions(), state().hydrateSessions()]);
    expect(state().sessions.map((s) => s.title)).toEqual(["New chat", "Fix the build"]);
    await vi.waitFor(() => expect((stored().sessions as ChatSession[]).map((s) => s.title)).toEqual(["New chat", "Fix the build"]));
  });

  it("an unreadable file is not overwritten", async () => {
    sharedNative.seed(SESSIONS_FILE, { sessions: [session("s-a", "Keep me")] });
    sharedNative.failing.set("plugin:store|entries", "bad json");
    await state().hydrateSessions();
    expect(state().sessions).toHaveLength(1);
    expect(sharedNative.log).toEqual([]);
  });

  it("sessions, titles and messages survive a restart", async () => {
    vi.useFakeTimers();
    await state().hydrateSessions();
    const id = state().activeSessionId!;
    state().persistMessages(id, [text("user", "Why does make fail?"), text("assistant", "Because.")]);
    await vi.advanceTimersByTimeAsync(MESSAGE_WRITE_DELAY_MS);
    relaunch();
    await state().hydrateSessions();
    // The dock opens on the conversation it showed.
    expect(state().sessions.map((s) => [s.title, s.id === id])).toEqual([["Why does make fail?", true]]);
    expect(state().activeSessionId).toBe(id);
    expect(takePreloadedMessages(id)?.map((m) => m.role)).toEqual(["user", "assistant"]);
  });
});

describe("new, switch, delete, rename", () => {
  beforeEach(async () => {
    sharedNative.seed(SESSIONS_FILE, {
      sessions: [session("s-b", "New chat", 2), session("s-a", "Old", 1)],
      "messages:s-a": [text("user", "hi")],
      "messages:s-b": [],
      "resume:s-b": "agent-1",
    });
    await state().hydrateSessions();
    state().patchAgentMeta({ status: "error", error: "x" });
  });

  it("a new session goes in front, becomes active and resets the run status", async () => {
    const id = state().newSession();
    expect(state().sessions[0]?.id).toBe(id);
    expect(state()).toMatchObject({ activeSessionId: id, agentMeta: initialAgentMeta() });
    await vi.waitFor(() => expect(stored().activeId).toBe(id));
  });

  it("switching reads the messages ahead; an unknown id or the active one changes nothing", async () => {
    await state().switchSession("s-nope");
    await state().switchSession("s-b");
    expect(state().agentMeta.status).toBe("error");
    await state().switchSession("s-a");
    expect(state()).toMatchObject({ activeSessionId: "s-a", agentMeta: initialAgentMeta() });
    expect(takePreloadedMessages("s-a")).toEqual([text("user", "hi")]);
    await vi.waitFor(() => expect(stored().activeId).toBe("s-a"));
  });

  it("deleting the active session stops its chat and forgets its messages, resume id and to-dos", async () => {
    const stop = vi.fn(async () => {});
    registerChat("s-b", { stop } as unknown as DockChat, "s-b");
    useTodosStore.getState().setTodos("s-b", [{ id: "t-1", title: "x", status: "pending" }]);
    state().persistMessages("s-b", [text("user", "pending")]);
    await state().deleteSession("s-b");
    expect(stop).toHaveBeenCalled();
    expect(cachedChat("s-b")).toBeUndefined();
    expect(state()).toMatchObject({ activeSessionId: "s-a", sessions: [expect.objectContaining({ id: "s-a" })] });
    await vi.waitFor(() => expect(Object.keys(stored()).sort()).toEqual(["activeId", "messages:s-a", "sessions"]));
    expect(useTodosStore.getState().bySession["s-b"]).toBeUndefined();
    expect(sharedNative.data("tavro-ai-todos.json")).toEqual({});
  });

  it("deleting the last session leaves one new chat, active", async () => {
    await state().deleteSession("s-a");
    await state().deleteSession("s-b");
    expect(state().sessions).toHaveLength(1);
    expect(state().sessions[0]).toMatchObject({ title: "New chat" });
    expect(state().activeSessionId).toBe(state().sessions[0]?.id);
    await vi.waitFor(() => expect(stored().sessions).toEqual(state().sessions));
  });

  it("renaming sets the title and the time and writes the list", async () => {
    state().renameSession("s-a", "Build notes");
    expect(state().sessions[1]).toMatchObject({ title: "Build notes" });
    expect(state().sessions[1]!.updatedAt).toBeGreaterThan(1);
    await vi.waitFor(() => expect((stored().sessions as ChatSession[])[1]?.title).toBe("Build notes"));
  });
});

describe("persisting messages", () => {
  it("writes once per 300 ms of quiet, the latest messages", async () => {
    vi.useFakeTimers();
    await state().hydrateSessions();
    const id = state().activeSessionId!;
    const writes = () => sharedNative.log.filter((l) => l === `set ${SESSIONS_FILE} messages:${id}`).length;
    state().persistMessages(id, [text("user", "a")]);
    await vi.advanceTimersByTimeAsync(MESSAGE_WRITE_DELAY_MS - 1);
    state().persistMessages(id, [text("user", "a"), text("assistant", "b")]);
    await vi.advanceTimersByTimeAsync(MESSAGE_WRITE_DELAY_MS - 1);
    expect(writes()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(writes()).toBe(1);
    expect(stored()[`messages:${id}`]).toHaveLength(2);
  });

  it("a reply that keeps streaming is still written at least once a second", async () => {
    vi.useFakeTimers();
    await state().hydrateSessions();
    const id = state().activeSessionId!;
    const writes = () => sharedNative.log.filter((l) => l === `set ${SESSIONS_FILE} messages:${id}`).length;
    // A chunk every 50 ms, for 2.5 s: never 300 ms of quiet.
    let answer = "";
    for (let i = 0; i < 50; i++) {
      answer += "word ";
      state().persistMessages(id, [text("user", "go"), text("assistant", answer, "a-1")]);
      await vi.advanceTimersByTimeAsync(50);
    }
    expect(writes()).toBeGreaterThanOrEqual(2);
    const saved = stored()[`messages:${id}`] as UIMessage[];
    expect((saved[1]!.parts[0] as { text: string }).text.length).toBeGreaterThan(answer.length - 5 * 25);
  });

  it.each<[string, UIMessage[], string]>([
    ["a selection block before a short request", [text("user", '<selection source="terminal">\nnpm ERR! 404\n</selection>\n\nwhat broke?')], "what broke?"],
    ["a first line of 41 characters", [text("user", `${"a".repeat(41)}\nmore`)], `${"a".repeat(40)}…`],
    ["terminal context and a file block", [text("user", '<terminal-context>\n$ ls\n</terminal-context>\n<file name="a.ts" mediaType="text/plain">\nx\n</file>\n  Explain  ')], "Explain"],
    ["a command marker stays", [text("user", '<tavro-command name="init" />\n\nScan this workspace')], '<tavro-command name="init" />'],
    ["a snippet block stays", [text("user", '<snippet name="fix">\nfix it\n</snippet>\n\ngo')], '<snippet name="fix">'],
    ["only context: no title yet", [text("user", '<selection source="editor">\nx\n</selection>'), text("assistant", "hm")], "New chat"],
    ["the first user message with text wins", [text("assistant", "hello"), text("user", "  first  "), text("user", "second")], "first"],
  ])("titles %s", async (_name, messages, title) => {
    await state().hydrateSessions();
    const id = state().activeSessionId!;
    state().persistMessages(id, messages);
    expect(state().sessions[0]?.title).toBe(title);
    expect(deriveTitle(messages) ?? "New chat").toBe(title);
  });

  it("a titled session keeps its title", async () => {
    sharedNative.seed(SESSIONS_FILE, { sessions: [session("s-a", "Mine")] });
    await state().hydrateSessions();
    state().persistMessages("s-a", [text("user", "other")]);
    expect(state().sessions[1]).toMatchObject({ title: "Mine", updatedAt: 1 });
  });
});

describe("chat cache", () => {
  const fakeChat = (log: string[], id: string) => ({ stop: async () => void log.push(`stop ${id}`) }) as unknown as DockChat;

  it("the ninth chat evicts the oldest that is neither new nor active, writing its messages first", async () => {
    vi.useFakeTimers();
    await state().hydrateSessions();
    const log: string[] = [];
    const ids = Array.from({ length: CHAT_CACHE_LIMIT + 1 }, (_, i) => `s-${i}`);
    for (const id of ids.slice(0, CHAT_CACHE_LIMIT)) registerChat(id, fakeChat(log, id), "s-0");
    state().persistMessages("s-1", [text("user", "unsaved")]);
    registerChat("s-8", fakeChat(log, "s-8"), "s-0");
    expect(log).toEqual(["stop s-1"]);
    expect(cachedChat("s-0")).toBeDefined();
    expect(cachedChat("s-1")).toBeUndefined();
    await vi.waitFor(() => expect(stored()["messages:s-1"]).toEqual([text("user", "unsaved")]));
  });

  it("registering again makes a chat the newest", () => {
    const log: string[] = [];
    for (let i = 0; i < CHAT_CACHE_LIMIT; i++) registerChat(`s-${i}`, fakeChat(log, `s-${i}`), null);
    registerChat("s-0", cachedChat("s-0")!, null);
    registerChat("s-new", fakeChat(log, "s-new"), null);
    expect(log).toEqual(["stop s-1"]);
  });
});
