// The chat runtime: one chat object per dock session, and who answers each message — the
// `claude` agent through its command line, or the system's own agent against a model provider.
import { Chat } from "@ai-sdk/react";
import { type ChatTransport, type FileUIPart, lastAssistantMessageIsCompleteWithApprovalResponses, type UIMessage } from "ai";
import { cachedChat, type DockChat, registerChat, takePreloadedMessages, useChatStore } from "../chat-store";
import { markedStopped } from "../sessions";
import { apiTurnStream } from "./api-turn";
import { answerCliApproval, cliTurnStream, isCliMessage, takeCliApproval } from "./cli-turn";
import { claudeRunsSession } from "./models";

export {
  CLAUDE_CLI_MODELS,
  claudeCliModelRow,
  claudeRowVersion,
  claudeRunsSession,
  type ClaudeCliModelRow,
  type EffectiveModel,
  effectiveModel,
  formatClaudeModelName,
  selectedModelKey,
} from "./models";

/**
 * The SDK sends again by itself once every approval of the last reply is answered: right for
 * the provider agent, which continues from the answers. The `claude` agent continues inside its
 * own running turn, so its replies must never cause a second send of the user's message.
 */
export function shouldSendAfterApprovals({ messages }: { messages: UIMessage[] }): boolean {
  if (isCliMessage(messages.at(-1))) return false;
  return lastAssistantMessageIsCompleteWithApprovalResponses({ messages });
}

function switchingTransport(sessionId: string): ChatTransport<UIMessage> {
  const readCache = new Map<string, unknown>();
  return {
    async sendMessages({ messages, abortSignal }) {
      if (claudeRunsSession()) return cliTurnStream(sessionId, messages, abortSignal);
      return apiTurnStream(sessionId, messages, abortSignal, readCache);
    },
    // Neither path can pick up an interrupted stream.
    async reconnectToStream() {
      return null;
    },
  };
}

export function getOrCreateChat(sessionId: string): DockChat {
  const cached = cachedChat(sessionId);
  const activeId = () => useChatStore.getState().activeSessionId;
  if (cached) {
    registerChat(sessionId, cached, activeId());
    return cached;
  }
  const chat: DockChat = new Chat<UIMessage>({
    id: sessionId,
    messages: takePreloadedMessages(sessionId) ?? [],
    transport: switchingTransport(sessionId),
    sendAutomaticallyWhen: shouldSendAfterApprovals,
    onError: (error) => {
      const store = useChatStore.getState();
      if (store.activeSessionId === sessionId) store.patchAgentMeta({ status: "error", error: error.message });
    },
    // A reply cut off by Stop keeps what it said, marked as stopped.
    onFinish: ({ message, isAbort }) => {
      if (isAbort) markReplyStopped(chat, message);
    },
  });
  registerChat(sessionId, chat, activeId());
  return chat;
}

/**
 * Marks the reply a stop cut off. A stop before any word of it leaves an empty reply that
 * carries the mark, so the conversation still shows where it stopped.
 */
export function markReplyStopped(chat: DockChat, reply: UIMessage): void {
  const messages = chat.messages;
  const at = messages.findIndex((m) => m.id === reply.id);
  if (at !== -1) {
    chat.messages = messages.map((m, i) => (i === at ? markedStopped(m) : m));
    return;
  }
  if (messages.at(-1)?.role !== "user") return;
  chat.messages = [...messages, markedStopped({ id: reply.id, role: "assistant", parts: [] })];
}

/**
 * Sends a user message to a session's chat; false without a session or content. A provider model
 * that cannot be built (no key, no model id) fails the turn with the builder's text in the dock.
 */
export async function sendUserMessage(sessionId: string, message: { text?: string; files?: FileUIPart[] }): Promise<boolean> {
  if (!sessionId) return false;
  const chat = getOrCreateChat(sessionId);
  // The text first, then the attached images.
  const parts: UIMessage["parts"] = [...(message.text ? [{ type: "text" as const, text: message.text }] : []), ...(message.files ?? [])];
  if (parts.length === 0) return false;
  chat.sendMessage({ role: "user", parts }).catch((error: unknown) => console.warn("[ai] sending failed:", error));
  return true;
}

/** Sends a text to the active session. */
export async function sendMessage(text: string): Promise<boolean> {
  const id = useChatStore.getState().activeSessionId;
  if (!id) return false;
  return sendUserMessage(id, { text });
}

export function stopActiveChat(): void {
  const chat = cachedChat(useChatStore.getState().activeSessionId);
  if (chat) void chat.stop().catch(() => {});
}

/**
 * Answers an approval card. A permission request of a running `claude` turn is answered
 * natively; either way the card's part is marked answered.
 */
export function answerApproval(sessionId: string | null, approvalId: string, approved: boolean): void {
  const waiting = takeCliApproval(approvalId);
  if (waiting) answerCliApproval(waiting.turnId, approvalId, approved);
  const chat = cachedChat(waiting?.sessionId ?? sessionId);
  if (chat) void Promise.resolve(chat.addToolApprovalResponse({ id: approvalId, approved })).catch(() => {});
}
