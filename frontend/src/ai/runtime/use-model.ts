// React views of who answers the next message: they re-render when anything that decides it
// changes (the claude agent's presence, keys, the chosen models and endpoints).
import { useStore } from "zustand";
import { prefsStore } from "../../lib/prefs";
import { useChatStore } from "../chat-store";
import { claudeRunsSession, effectiveModel } from ".";

function useModelInputs(): void {
  useChatStore((s) => s.claudeCodeAvailable);
  useChatStore((s) => s.apiKeys);
  useChatStore((s) => s.customEndpointKeys);
  useChatStore((s) => s.selectedModelId);
}

/** Whether the `claude` agent answers the session. */
export function useClaudeRunsSession(): boolean {
  useModelInputs();
  return claudeRunsSession();
}

/** The model that answers the next message. */
export function useEffectiveModel() {
  useModelInputs();
  useStore(prefsStore, (s) => s.claudeCliModel);
  useStore(prefsStore, (s) => s.customEndpoints);
  useStore(prefsStore, (s) => s.openaiCompatibleModelId);
  useStore(prefsStore, (s) => s.openaiCompatibleContextLimit);
  useChatStore((s) => s.claudeResolvedModel);
  return effectiveModel();
}
