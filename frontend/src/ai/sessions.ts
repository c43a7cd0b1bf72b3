// The dock's sessions on disk ("tavro-ai-sessions.json") and the per-window caches around them:
// the chat objects of recent sessions, messages read ahead of a switch, and the debounced
// message writes. The store operations of chat-store.ts call these.
import type { UIMessage } from "ai";
import { openStoreFile, type StoreFile } from "../lib/native-store";
import type { AgentMeta, ChatSession, DockChat } from "./chat-types";
import { useTodosStore } from "./todos-store";

export const SESSIONS_FILE = "tavro-ai-sessions.json";
export const NEW_CHAT_TITLE = "New chat";
export const MESSAGE_WRITE_DELAY_MS = 300;
/** While a reply streams, its text still reaches the disk this often: a reload keeps it. */
export const MESSAGE_WRITE_MAX_WAIT_MS = 1000;
export const CHAT_CACHE_LIMIT = 8;
const TITLE_MAX = 40;

const messagesKey = (id: string) => `messages:${id}`;
const resumeKey = (id: string) => `resume:${id}`;

let file: StoreFile | null = null;
function sessionsFile(): StoreFile {
  file ??= openStoreFile(SESSIONS_FILE, { autoSave: 200 });
  return file;
}

function write(key: string, value: unknown): void {
  sessionsFile()
    .set(key, value)
    .catch((error: unknown) => console.warn(`[ai] writing ${key} failed:`, error));
}

function remove(key: string): void {
  sessionsFile()
    .delete(key)
    .catch((error: unknown) => console.warn(`[ai] deleting ${key} failed:`, error));
}

// ---- titles --------------------------------------------------------------------------------

const CONTEXT_BLOCKS = [
  /<terminal-context[\s\S]*?<\/terminal-context>\s*/g,
  /<selection[\s\S]*?<\/selection>\s*/g,
  /<file[\s\S]*?<\/file>\s*/g,
];

/** The title a session gets from its messages, or null while no user text names it. */
export function deriveTitle(messages: readonly UIMessage[]): string | null {
  for (const message of messages) {
    if (message.role !== "user") continue;
    for (const part of message.parts) {
      if (part.type !== "text") continue;
      const text = CONTEXT_BLOCKS.reduce((t, block) => t.replace(block, ""), part.text).trim();
      if (!text) continue;
      const line = text.split("\n")[0]!.trim();
      return line.length > TITLE_MAX ? `${line.slice(0, TITLE_MAX)}…` : line;
    }
  }
  return null;
}

// ---- per-window caches ---------------------------------------------------------------------

const chats = new Map<string, DockChat>();
const preloaded = new Map<string, UIMessage[]>();
const pendingWrites = new Map<string, { messages: UIMessage[]; timer: ReturnType<typeof setTimeout>; since: number }>();
const resumeIds = new Map<string, string>();

/** The cached chat of a session, or undefined. */
export function cachedChat(id: string | null): DockChat | undefined {
  return id ? chats.get(id) : undefined;
}

/** What the dock keeps on a message besides its parts. */
export interface DockMessageMetadata {
  /** The reply was stopped before it ended: by Stop, or by the window going away. */
  stopped?: boolean;
}

/** Whether a reply was stopped before it ended. */
export function wasStopped(message: UIMessage): boolean {
  return (message.metadata as DockMessageMetadata | undefined)?.stopped === true;
}

/** The message with the stopped mark. */
export function markedStopped(message: UIMessage): UIMessage {
  return { ...message, metadata: { ...(message.metadata as object | undefined), stopped: true } };
}

// A tool still running when its reply was cut off.
const UNFINISHED_TOOL = new Set(["input-streaming", "input-available"]);

/**
 * Messages read back from disk whose last reply was cut off while it streamed (the window went
 * away): that reply keeps what it had and is marked stopped; its text is final and a tool call
 * left running ends as stopped, so the next turn starts from a whole conversation.
 */
export function settleInterrupted(messages: UIMessage[]): UIMessage[] {
  // The reply is the last assistant message: a note may follow it (the reload's own).
  let at = messages.length - 1;
  while (at > 0 && messages[at]!.role === "assistant" && !messages[at]!.parts.some(unfinishedPart)) at--;
  const last = messages[at];
  if (!last || last.role !== "assistant") return messages;
  let cut = false;
  const parts = last.parts.map((part) => {
    if (!unfinishedPart(part)) return part;
    cut = true;
    if (part.type === "text" || part.type === "reasoning") return { ...part, state: "done" as const };
    return { ...part, state: "output-error", errorText: "Stopped before it finished.", output: undefined } as typeof part;
  });
  return cut ? [...messages.slice(0, at), markedStopped({ ...last, parts }), ...messages.slice(at + 1)] : messages;
}

// Text still streaming or a tool call still running.
function unfinishedPart(part: UIMessage["parts"][number]): boolean {
  if (part.type === "text" || part.type === "reasoning") return part.state === "streaming";
  return "toolCallId" in part && "state" in part && UNFINISHED_TOOL.has(part.state as string);
}

/** Takes the messages read ahead for a session (they go into its new chat). */
export function takePreloadedMessages(id: string): UIMessage[] | undefined {
  const messages = preloaded.get(id);
  preloaded.delete(id);
  return messages && settleInterrupted(messages);
}

/** Writes the pending messages of one session, or of all, at once. */
export function flushPendingMessages(id?: string): void {
  for (const sessionId of id === undefined ? [...pendingWrites.keys()] : [id]) {
    const pending = pendingWrites.get(sessionId);
    if (!pending) continue;
    clearTimeout(pending.timer);
    pendingWrites.delete(sessionId);
    write(messagesKey(sessionId), pending.messages);
  }
}

function cancelPendingMessages(id: string): void {
  const pending = pendingWrites.get(id);
  if (pending) clearTimeout(pending.timer);
  pendingWrites.delete(id);
}

function dropChat(id: string): void {
  const chat = chats.get(id);
  chats.delete(id);
  if (chat) void chat.stop().catch(() => {});
}

/**
 * Keeps a session's chat, newest last. Beyond the limit the oldest chats go, except the one
 * just kept and the active session's; a chat that goes has its messages written first and its
 * request stopped.
 */
export function registerChat(id: string, chat: DockChat, activeId: string | null): void {
  chats.delete(id);
  chats.set(id, chat);
  while (chats.size > CHAT_CACHE_LIMIT) {
    const victim = [...chats.keys()].find((key) => key !== id && key !== activeId);
    if (victim === undefined) break;
    flushPendingMessages(victim);
    dropChat(victim);
  }
}

/** The agent session a chat session continues, or null. */
export function resumeIdOf(sessionId: string): string | null {
  return resumeIds.get(sessionId) ?? null;
}

/** Remembers (or forgets, with null) the agent session of a chat session, also on disk. */
export function setResumeId(sessionId: string, agentSessionId: string | null): void {
  if (agentSessionId) {
    if (resumeIds.get(sessionId) === agentSessionId) return;
    resumeIds.set(sessionId, agentSessionId);
    write(resumeKey(sessionId), agentSessionId);
  } else if (resumeIds.delete(sessionId)) {
    remove(resumeKey(sessionId));
  }
}

/** The stored messages of a session (the pending ones when a write waits). */
export async function readSessionMessages(id: string): Promise<UIMessage[]> {
  const pending = pendingWrites.get(id);
  if (pending) return pending.messages;
  const stored = await sessionsFile().get(messagesKey(id));
  return Array.isArray(stored) ? (stored as UIMessage[]) : [];
}

/** Replaces a session's stored messages now. */
export function writeSessionMessages(id: string, messages: UIMessage[]): void {
  cancelPendingMessages(id);
  write(messagesKey(id), messages);
}

// ---- store operations ----------------------------------------------------------------------

export interface SessionsState {
  sessionsHydrated: boolean;
  sessions: ChatSession[];
  activeSessionId: string | null;
  agentMeta: AgentMeta;
}

type Get = () => SessionsState;
type Set = (patch: Partial<SessionsState>) => void;

function isSession(value: unknown): value is ChatSession {
  const s = value as ChatSession | null;
  return !!s && typeof s === "object" && typeof s.id === "string" && typeof s.title === "string";
}

export function createSessionOps(get: Get, set: Set, newId: () => string, freshMeta: () => AgentMeta) {
  let hydrating: Promise<void> | null = null;

  const makeSession = (): ChatSession => {
    const now = Date.now();
    return { id: newId(), title: NEW_CHAT_TITLE, createdAt: now, updatedAt: now };
  };

  const writeList = () => write("sessions", get().sessions);
  const writeActive = () => write("activeId", get().activeSessionId);

  async function load(): Promise<void> {
    let entries: Array<[string, unknown]> | null;
    try {
      entries = await sessionsFile().entries();
    } catch (error) {
      // An unreadable file is left alone: a fresh list written now would replace the user's.
      console.warn("[ai] reading the sessions failed:", error);
      entries = null;
    }
    const stored = entries?.find(([key]) => key === "sessions")?.[1];
    let sessions = Array.isArray(stored) ? stored.filter(isSession) : [];
    for (const [key, value] of entries ?? []) {
      if (key.startsWith("resume:") && typeof value === "string" && value) resumeIds.set(key.slice(7), value);
    }
    // The conversation that was on screen when the window went away opens again, with its
    // messages; without one, the dock opens on a new chat.
    const storedActive = entries?.find(([key]) => key === "activeId")?.[1];
    const last = typeof storedActive === "string" ? sessions.find((s) => s.id === storedActive) : undefined;
    if (last) {
      const messages = entries?.find(([key]) => key === messagesKey(last.id))?.[1];
      if (Array.isArray(messages) && messages.length > 0) preloaded.set(last.id, messages as UIMessage[]);
      set({ sessions, activeSessionId: last.id, sessionsHydrated: true });
      return;
    }
    let listChanged = false;
    if (sessions[0]?.title !== NEW_CHAT_TITLE) {
      sessions = [makeSession(), ...sessions];
      listChanged = true;
    }
    set({ sessions, activeSessionId: sessions[0]!.id, sessionsHydrated: true });
    if (entries === null) return;
    if (listChanged) writeList();
    writeActive();
  }

  return {
    hydrateSessions(): Promise<void> {
      if (get().sessionsHydrated) return Promise.resolve();
      hydrating ??= load().finally(() => {
        hydrating = null;
      });
      return hydrating;
    },

    newSession(): string {
      const session = makeSession();
      set({ sessions: [session, ...get().sessions], activeSessionId: session.id, agentMeta: freshMeta() });
      writeList();
      writeActive();
      return session.id;
    },

    async switchSession(id: string): Promise<void> {
      const { activeSessionId, sessions } = get();
      if (activeSessionId === id || !sessions.some((s) => s.id === id)) return;
      if (!chats.has(id) && !preloaded.has(id)) {
        try {
          const messages = await readSessionMessages(id);
          if (messages.length > 0 && !chats.has(id)) preloaded.set(id, messages);
        } catch (error) {
          console.warn("[ai] reading the session's messages failed:", error);
        }
        if (!get().sessions.some((s) => s.id === id)) return;
      }
      set({ activeSessionId: id, agentMeta: freshMeta() });
      writeActive();
    },

    async deleteSession(id: string): Promise<void> {
      dropChat(id);
      preloaded.delete(id);
      cancelPendingMessages(id);
      remove(messagesKey(id));
      setResumeId(id, null);
      useTodosStore.getState().clearSession(id);
      const rest = get().sessions.filter((s) => s.id !== id);
      if (rest.length === 0) {
        const session = makeSession();
        set({ sessions: [session], activeSessionId: session.id, agentMeta: freshMeta() });
        writeList();
        writeActive();
        return;
      }
      const wasActive = get().activeSessionId === id;
      set(wasActive ? { sessions: rest, activeSessionId: rest[0]!.id, agentMeta: freshMeta() } : { sessions: rest });
      writeList();
      if (wasActive) writeActive();
    },

    renameSession(id: string, title: string): void {
      if (!get().sessions.some((s) => s.id === id)) return;
      set({ sessions: get().sessions.map((s) => (s.id === id ? { ...s, title, updatedAt: Date.now() } : s)) });
      writeList();
    },

    persistMessages(id: string, messages: UIMessage[]): void {
      // Each change waits for a quiet moment, but a reply that keeps streaming is written at
      // least once a second.
      const pending = pendingWrites.get(id);
      if (pending && Date.now() - pending.since >= MESSAGE_WRITE_MAX_WAIT_MS - MESSAGE_WRITE_DELAY_MS) {
        pending.messages = messages;
      } else {
        if (pending) clearTimeout(pending.timer);
        const timer = setTimeout(() => flushPendingMessages(id), MESSAGE_WRITE_DELAY_MS);
        pendingWrites.set(id, { messages, timer, since: pending?.since ?? Date.now() });
      }
      const session = get().sessions.find((s) => s.id === id);
      if (!session || (session.title && session.title !== NEW_CHAT_TITLE)) return;
      const title = deriveTitle(messages);
      if (title === null || title === session.title) return;
      set({ sessions: get().sessions.map((s) => (s.id === id ? { ...s, title, updatedAt: Date.now() } : s)) });
      writeList();
    },
  };
}

/** Forgets every cache of this window (tests start each case from nothing). */
export function resetSessionCaches(): void {
  for (const pending of pendingWrites.values()) clearTimeout(pending.timer);
  pendingWrites.clear();
  chats.clear();
  preloaded.clear();
  resumeIds.clear();
  file = null;
}
