// Follows the active session's chat for the dock store: answers approval cards, persists the
// messages as they change, and derives the run status the panel and the composer show.
import { useChat } from "@ai-sdk/react";
import { type ChatStatus, isToolUIPart, type UIMessage } from "ai";
import { useEffect, useMemo, useRef } from "react";
import { type AgentStatus, CHAT_REDRAW_MS, flushPendingMessages, useChatStore } from "./chat-store";
import { answerApproval, getOrCreateChat } from "./runtime";
import { isCliMessage } from "./runtime/cli-turn";
import { type DiffTabHandlers, useAiDiffTabs } from "./review/use-diff-tabs";

/**
 * Approval cards waiting for the user in the last message. Those of a `claude` reply count only
 * while its turn runs: after the turn the agent no longer waits for them.
 */
export function pendingApprovals(messages: readonly UIMessage[], status: ChatStatus): number {
  const last = messages.at(-1);
  if (!last || last.role !== "assistant") return 0;
  if (isCliMessage(last) && status !== "streaming" && status !== "submitted") return 0;
  return last.parts.filter((p) => isToolUIPart(p) && p.state === "approval-requested").length;
}

export function runStatus(pending: number, status: ChatStatus): AgentStatus {
  if (pending > 0) return "awaiting-approval";
  if (status === "submitted") return "thinking";
  if (status === "streaming") return "streaming";
  if (status === "error") return "error";
  return "idle";
}

export function ActiveRun({ sessionId, ...diffTabs }: { sessionId: string } & DiffTabHandlers) {
  const chat = useMemo(() => getOrCreateChat(sessionId), [sessionId]);
  const { messages, status, error } = useChat({ chat, experimental_throttle: CHAT_REDRAW_MS });
  const initial = useRef(messages);
  useAiDiffTabs(messages, diffTabs);

  useEffect(() => {
    const responder = (id: string, approved: boolean) => answerApproval(sessionId, id, approved);
    useChatStore.getState().setApprovalResponder(responder);
    return () => {
      if (useChatStore.getState().approvalResponder === responder) useChatStore.getState().setApprovalResponder(null);
    };
  }, [sessionId]);

  useEffect(() => {
    if (messages !== initial.current) useChatStore.getState().persistMessages(sessionId, messages);
  }, [sessionId, messages]);

  const running = status === "submitted" || status === "streaming";
  useEffect(() => {
    if (!running) flushPendingMessages(sessionId);
  }, [sessionId, running]);
  useEffect(() => () => flushPendingMessages(sessionId), [sessionId]);
  // A reload or a closing window takes what has streamed so far along to the disk.
  useEffect(() => {
    const flush = () => flushPendingMessages();
    window.addEventListener("beforeunload", flush);
    return () => window.removeEventListener("beforeunload", flush);
  }, []);

  const pending = pendingApprovals(messages, status);
  const derived = runStatus(pending, status);
  const errorText = error?.message ?? null;
  useEffect(() => {
    const store = useChatStore.getState();
    if (derived === "idle") store.patchAgentMeta({ status: derived, approvalsPending: pending, step: null, error: null });
    else if (derived === "error") store.patchAgentMeta({ status: derived, approvalsPending: pending, step: null, error: errorText ?? store.agentMeta.error });
    else store.patchAgentMeta({ status: derived, approvalsPending: pending });
  }, [derived, pending, errorText]);

  // A new approval brings the dock up; closing it afterwards is the user's choice.
  const seen = useRef(0);
  useEffect(() => {
    if (pending > seen.current) useChatStore.getState().openMini();
    seen.current = pending;
  }, [pending]);

  return null;
}
