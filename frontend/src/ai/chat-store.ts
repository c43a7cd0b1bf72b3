// The AI dock's state: sessions, the open state and focus requests, selections waiting for the
// composer, the live bridge to the main window, the agent-run status, the model choice and keys.
// The message view, the composer and the panel only read and call this store.
import type { UIMessage } from "ai";
import { create } from "zustand";
import { prefsStore, setDefaultModelId, setFavoriteModelIds, setRecentModelIds } from "../lib/prefs";
import { frontId, randomBase36 } from "./ids";
import type { LiveBridge } from "./live-bridge";
import { NULL_LIVE_BRIDGE } from "./live-bridge";
import { createSessionOps } from "./sessions";
import type { AgentMeta, ChatSession } from "./chat-types";

export { frontId } from "./ids";
export { NEW_CHAT_TITLE } from "./sessions";
export {
  cachedChat,
  flushPendingMessages,
  registerChat,
  takePreloadedMessages,
} from "./sessions";

export type { AgentMeta, AgentStatus, ChatSession, DockChat, TokenTotals } from "./chat-types";

export interface PendingSelection {
  id: string;
  text: string;
  source: "terminal" | "editor";
}


export type ApprovalResponder = (id: string, approved: boolean) => void;

export function initialAgentMeta(): AgentMeta {
  return {
    status: "idle",
    step: null,
    approvalsPending: 0,
    error: null,
    tokens: { inputTokens: 0, outputTokens: 0, cachedInputTokens: 0 },
    lastInputTokens: 0,
    lastCachedTokens: 0,
    hitStepCap: false,
    compactionNotice: null,
  };
}

export interface ChatStoreState {
  live: LiveBridge;
  approvalResponder: ApprovalResponder | null;
  claudeCodeAvailable: boolean;
  /** The agent's own sign-in is in place (its detection said so). */
  claudeSignedIn: boolean;
  claudeResolvedModel: { alias: string; model: string } | null;
  apiKeys: Record<string, string | null>;
  /** The keys have been read once; open-on-launch waits for it. */
  keysLoaded: boolean;
  customEndpointKeys: Record<string, string | null>;
  selectedModelId: string;
  mini: { open: boolean };
  focusSignal: number;
  pendingPrefill: string | null;
  pendingSelections: PendingSelection[];
  agentMeta: AgentMeta;
  sessionsHydrated: boolean;
  sessions: ChatSession[];
  activeSessionId: string | null;

  setLive(live: LiveBridge): void;
  setApprovalResponder(responder: ApprovalResponder | null): void;
  respondToApproval(id: string, approved: boolean): void;
  setClaudeCodeAvailable(available: boolean): void;
  setClaudeSignedIn(signedIn: boolean): void;
  setClaudeResolvedModel(alias: string, model: string): void;
  setApiKeys(keys: Record<string, string | null>): void;
  setApiKey(provider: string, key: string | null): void;
  setCustomEndpointKeys(keys: Record<string, string | null>): void;
  setSelectedModelId(id: string): void;
  /** Follows the stored `defaultModelId` without writing anything back. */
  syncSelectedModelId(id: string): void;
  openMini(): void;
  closeMini(): void;
  toggleMini(): void;
  focusInput(prefill?: string | null): void;
  consumePrefill(): string | null;
  attachSelection(text: string, source: "terminal" | "editor"): void;
  consumeSelections(): PendingSelection[];
  patchAgentMeta(patch: Partial<AgentMeta>): void;
  resetAgentMeta(): void;
  hydrateSessions(): Promise<void>;
  newSession(): string;
  switchSession(id: string): Promise<void>;
  deleteSession(id: string): Promise<void>;
  renameSession(id: string, title: string): void;
  persistMessages(id: string, messages: UIMessage[]): void;
}

const RECENT_MODELS_KEPT = 5;

/** Puts a model first in the recent list (five kept); writes only a changed list. */
export function recordRecentModel(id: string): void {
  const current = prefsStore.getState().recentModelIds;
  const next = [id, ...current.filter((m) => m !== id)].slice(0, RECENT_MODELS_KEPT);
  if (next.length === current.length && next.every((m, i) => m === current[i])) return;
  setRecentModelIds(next).catch((error: unknown) => console.warn("[ai] saving the recent models failed:", error));
}

/** Adds a model to the favourites, or takes it out. */
export function toggleFavoriteModel(id: string): Promise<void> {
  const current = prefsStore.getState().favoriteModelIds;
  return setFavoriteModelIds(current.includes(id) ? current.filter((m) => m !== id) : [...current, id]);
}

/**
 * How often a streaming reply redraws the views that follow it: one redraw per chunk makes a
 * long answer in small pieces cost time that grows with the square of its length.
 */
export const CHAT_REDRAW_MS = 50;

export const useChatStore = create<ChatStoreState>()((set, get) => ({
  live: NULL_LIVE_BRIDGE,
  approvalResponder: null,
  claudeCodeAvailable: false,
  claudeSignedIn: false,
  claudeResolvedModel: null,
  apiKeys: {},
  keysLoaded: false,
  customEndpointKeys: {},
  selectedModelId: "claude-sonnet-4-6",
  mini: { open: false },
  focusSignal: 0,
  pendingPrefill: null,
  pendingSelections: [],
  agentMeta: initialAgentMeta(),
  sessionsHydrated: false,
  sessions: [],
  activeSessionId: null,

  setLive: (live) => set({ live }),
  setApprovalResponder: (approvalResponder) => set({ approvalResponder }),
  respondToApproval: (id, approved) => get().approvalResponder?.(id, approved),
  setClaudeCodeAvailable: (claudeCodeAvailable) => set({ claudeCodeAvailable }),
  setClaudeSignedIn: (claudeSignedIn) => set({ claudeSignedIn }),
  setClaudeResolvedModel: (alias, model) => set({ claudeResolvedModel: { alias, model } }),
  setApiKeys: (apiKeys) => set({ apiKeys, keysLoaded: true }),
  setApiKey: (provider, key) => set((s) => ({ apiKeys: { ...s.apiKeys, [provider]: key } })),
  setCustomEndpointKeys: (customEndpointKeys) => set({ customEndpointKeys }),
  setSelectedModelId: (selectedModelId) => {
    if (get().selectedModelId === selectedModelId) return;
    set({ selectedModelId });
    recordRecentModel(selectedModelId);
    setDefaultModelId(selectedModelId).catch((error: unknown) => console.warn("[ai] saving the model failed:", error));
  },
  syncSelectedModelId: (selectedModelId) => set({ selectedModelId }),
  openMini: () => set({ mini: { open: true } }),
  closeMini: () => set({ mini: { open: false } }),
  toggleMini: () => set((s) => ({ mini: { open: !s.mini.open } })),
  focusInput: (prefill = null) =>
    set((s) => ({ mini: { open: true }, focusSignal: s.focusSignal + 1, pendingPrefill: prefill ?? null })),
  consumePrefill: () => {
    const prefill = get().pendingPrefill;
    set({ pendingPrefill: null });
    return prefill;
  },
  attachSelection: (text, source) => {
    const trimmed = text.trim();
    if (!trimmed) return;
    const selection = { id: `sel-${Date.now()}-${randomBase36(6)}`, text: trimmed, source };
    set((s) => ({
      pendingSelections: [...s.pendingSelections, selection],
      mini: { open: true },
      focusSignal: s.focusSignal + 1,
    }));
  },
  consumeSelections: () => {
    const list = get().pendingSelections;
    set({ pendingSelections: [] });
    return list;
  },
  patchAgentMeta: (patch) => set((s) => ({ agentMeta: { ...s.agentMeta, ...patch } })),
  resetAgentMeta: () => set({ agentMeta: initialAgentMeta() }),
  ...createSessionOps(get, set, () => frontId("s-", 6), initialAgentMeta),
}));

/** The active session's id, or null before hydration. */
export const activeSessionId = () => useChatStore.getState().activeSessionId;
