// Whether the AI dock has someone to answer: the `claude` program was found, a model provider has
// a key, or a local or self-hosted endpoint is set up with both its address and a model. Without
// one the window shows no dock, no "Claude" button and no agent chip, and the AI actions lead to
// the settings window's "models" section instead.
import { hasAnyApiKey } from "../models/secrets";
import { prefsStore } from "../lib/prefs";
import type { Prefs } from "../lib/prefs/schema";
import { useShallow } from "zustand/react/shallow";
import { useChatStore } from "./chat-store";

export type EndpointPrefs = Pick<
  Prefs,
  "ollamaBaseURL" | "ollamaModelId" | "openaiCompatibleBaseURL" | "openaiCompatibleModelId" | "customEndpoints"
>;

export interface AvailabilityInput {
  claudeCodeAvailable: boolean;
  apiKeys: Readonly<Record<string, string | null | undefined>>;
  prefs: EndpointPrefs;
}

const filled = (value: unknown) => typeof value === "string" && value.trim() !== "";

/** Both the base address and the model id are set (blank counts as unset). */
function configured(baseURL: unknown, modelId: unknown): boolean {
  return filled(baseURL) && filled(modelId);
}

export function composerAvailable({ claudeCodeAvailable, apiKeys, prefs }: AvailabilityInput): boolean {
  if (claudeCodeAvailable) return true;
  if (hasAnyApiKey(apiKeys)) return true;
  if (configured(prefs.ollamaBaseURL, prefs.ollamaModelId)) return true;
  if (configured(prefs.openaiCompatibleBaseURL, prefs.openaiCompatibleModelId)) return true;
  const endpoints = Array.isArray(prefs.customEndpoints) ? prefs.customEndpoints : [];
  return endpoints.some((e) => configured(e?.baseURL, e?.modelId));
}

/** The availability of this moment, for code outside views. */
export function composerAvailableNow(): boolean {
  const { claudeCodeAvailable, apiKeys } = useChatStore.getState();
  return composerAvailable({ claudeCodeAvailable, apiKeys, prefs: prefsStore.getState() });
}

/** The availability, following the dock store and the preferences. */
export function useComposerAvailable(): boolean {
  const claudeCodeAvailable = useChatStore((s) => s.claudeCodeAvailable);
  const apiKeys = useChatStore((s) => s.apiKeys);
  const prefs = prefsStore(useShallow(endpointPrefs));
  return composerAvailable({ claudeCodeAvailable, apiKeys, prefs });
}

const endpointPrefs = (s: EndpointPrefs): EndpointPrefs => ({
  ollamaBaseURL: s.ollamaBaseURL,
  ollamaModelId: s.ollamaModelId,
  openaiCompatibleBaseURL: s.openaiCompatibleBaseURL,
  openaiCompatibleModelId: s.openaiCompatibleModelId,
  customEndpoints: s.customEndpoints,
});
