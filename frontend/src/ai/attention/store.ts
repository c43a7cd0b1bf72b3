// Which coding agents run in which terminal panes and whether they work or wait for the user,
// the dock's own agent beside them, and the short list of notifications the bell shows. One per
// window, in memory only.
import { create } from "zustand";
import type { LeafId } from "../../terminal";

export type AttentionStatus = "working" | "waiting";

export interface AttentionSession {
  leafId: LeafId;
  tabId: number;
  agent: string;
  status: AttentionStatus;
  startedAt: number;
  lastActivityAt: number;
  /** When the agent started waiting; null while it works. */
  attentionSince: number | null;
}

export interface LocalAgentEntry {
  agent: "Tavro";
  status: AttentionStatus;
}

export type NotificationSource = "terminal" | "local";
export type NotificationKind = "attention" | "finished" | "error";

export interface AgentNotification {
  id: string;
  source: NotificationSource;
  agent: string;
  kind: NotificationKind;
  /** 0 for the local agent. */
  tabId: number;
  leafId: number;
  at: number;
  read: boolean;
}

export const MAX_NOTIFICATIONS = 50;

export interface AttentionState {
  sessions: Readonly<Record<number, AttentionSession>>;
  localAgent: LocalAgentEntry | null;
  /** Newest first. */
  notifications: readonly AgentNotification[];
  start(leafId: LeafId, tabId: number, agent: string): void;
  setStatus(leafId: LeafId, status: AttentionStatus): void;
  finish(leafId: LeafId): void;
  setLocalAgent(entry: LocalAgentEntry | null): void;
  pushNotification(source: NotificationSource, agent: string, kind: NotificationKind, tabId: number, leafId: number): void;
  markAllRead(): void;
  dismissNotification(id: string): void;
  clearNotifications(): void;
}

export interface AttentionStoreOptions {
  now?: () => number;
}

export function createAttentionStore({ now = Date.now }: AttentionStoreOptions = {}) {
  let counter = 0;
  return create<AttentionState>()((set, get) => ({
    sessions: {},
    localAgent: null,
    notifications: [],
    start: (leafId, tabId, agent) => {
      const t = now();
      set((s) => ({
        sessions: {
          ...s.sessions,
          [leafId]: { leafId, tabId, agent, status: "working", startedAt: t, lastActivityAt: t, attentionSince: null },
        },
      }));
    },
    setStatus: (leafId, status) => {
      const current = get().sessions[leafId];
      if (!current || current.status === status) return;
      const t = now();
      set((s) => ({
        sessions: { ...s.sessions, [leafId]: { ...current, status, lastActivityAt: t, attentionSince: status === "waiting" ? t : null } },
      }));
    },
    finish: (leafId) => {
      if (!(leafId in get().sessions)) return;
      set((s) => {
        const { [leafId]: _gone, ...rest } = s.sessions;
        return { sessions: rest };
      });
    },
    setLocalAgent: (entry) => {
      const old = get().localAgent;
      if (old === entry || (old && entry && old.agent === entry.agent && old.status === entry.status)) return;
      set({ localAgent: entry });
    },
    pushNotification: (source, agent, kind, tabId, leafId) => {
      const at = now();
      set((s) => {
        const same = s.notifications.find(
          (n) => !n.read && n.source === source && n.agent === agent && n.kind === kind && n.tabId === tabId && n.leafId === leafId,
        );
        if (same) return { notifications: [{ ...same, at }, ...s.notifications.filter((n) => n !== same)] };
        counter += 1;
        const fresh: AgentNotification = { id: `n${counter}`, source, agent, kind, tabId, leafId, at, read: false };
        return { notifications: [fresh, ...s.notifications].slice(0, MAX_NOTIFICATIONS) };
      });
    },
    markAllRead: () => {
      if (get().notifications.every((n) => n.read)) return;
      set((s) => ({ notifications: s.notifications.map((n) => (n.read ? n : { ...n, read: true })) }));
    },
    dismissNotification: (id) => set((s) => ({ notifications: s.notifications.filter((n) => n.id !== id) })),
    clearNotifications: () => set({ notifications: [] }),
  }));
}

export type AttentionStore = ReturnType<typeof createAttentionStore>;

export const attentionStore = createAttentionStore();

// ---- derived values ---------------------------------------------------------------------------------

const DISPLAY_NAMES: Readonly<Record<string, string>> = {
  claude: "Claude Code",
  codex: "Codex",
  gemini: "Gemini",
  tavro: "Tavro",
};

/** The name the user sees for an agent. */
export function agentDisplayName(agent: string): string {
  if (agent === "") return "Agent";
  const known = agent.toLowerCase();
  // Own keys only: "constructor" is a name, not Object's.
  return Object.hasOwn(DISPLAY_NAMES, known) ? DISPLAY_NAMES[known]! : agent.charAt(0).toUpperCase() + agent.slice(1);
}

export type AgentIconKind = "tavro" | "claude" | "gemini" | "openai" | "generic";

export function agentIconKind(agent: string): AgentIconKind {
  const name = agent.toLowerCase();
  if (name.includes("tavro")) return "tavro";
  if (name.includes("claude")) return "claude";
  if (name.includes("gemini")) return "gemini";
  if (["codex", "gpt", "openai"].some((w) => name.includes(w))) return "openai";
  return "generic";
}

type BadgeInput = Pick<AttentionState, "sessions" | "localAgent" | "notifications">;

/**
 * The bell's count: waiting agents, unread notifications other than attention, and unread
 * attention notifications whose agent is no longer tracked (a waiting agent counts once).
 */
export function badgeCount({ sessions, localAgent, notifications }: BadgeInput): number {
  let count = Object.values(sessions).filter((s) => s.status === "waiting").length;
  if (localAgent?.status === "waiting") count += 1;
  for (const n of notifications) {
    if (n.read) continue;
    if (n.kind !== "attention") count += 1;
    else if (n.source === "local" ? localAgent === null : !(n.leafId in sessions)) count += 1;
  }
  return count;
}

export function badgeText(count: number): string | null {
  if (count <= 0) return null;
  return count > 9 ? "9+" : String(count);
}

export type AgeText = { key: "justNow" } | { key: "minutesAgo"; m: number } | { key: "hoursAgo"; h: number } | { key: "daysAgo"; d: number };

/** How long ago `at` was, as the bell words it. */
export function ageOf(at: number, now: number): AgeText {
  const seconds = Math.max(0, Math.floor((now - at) / 1000));
  if (seconds < 60) return { key: "justNow" };
  const m = Math.floor(seconds / 60);
  if (m < 60) return { key: "minutesAgo", m };
  const h = Math.floor(m / 60);
  if (h < 24) return { key: "hoursAgo", h };
  return { key: "daysAgo", d: Math.floor(h / 24) };
}

/** The waiting session that started waiting last, or null when none waits. */
export function jumpTarget(sessions: Readonly<Record<number, AttentionSession>>): AttentionSession | null {
  let best: AttentionSession | null = null;
  for (const s of Object.values(sessions)) {
    if (s.status !== "waiting") continue;
    if (!best || (s.attentionSince ?? 0) > (best.attentionSince ?? 0)) best = s;
  }
  return best;
}
