// The chat sessions' shapes, apart from the store so that its session operations (sessions.ts)
// and the store need not import each other.
import type { Chat } from "@ai-sdk/react";
import type { UIMessage } from "ai";

export interface ChatSession {
  id: string;
  title: string;
  createdAt: number;
  updatedAt: number;
}

export type AgentStatus = "idle" | "thinking" | "streaming" | "awaiting-approval" | "error";

export interface TokenTotals {
  inputTokens: number;
  outputTokens: number;
  cachedInputTokens: number;
}

export interface AgentMeta {
  status: AgentStatus;
  step: string | null;
  approvalsPending: number;
  error: string | null;
  tokens: TokenTotals;
  lastInputTokens: number;
  lastCachedTokens: number;
  hitStepCap: boolean;
  compactionNotice: { droppedCount: number; at: number } | null;
}

export type DockChat = Chat<UIMessage>;
