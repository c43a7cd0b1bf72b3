// Which model answers: the `claude` agent's aliases and how a reported model name reads, the
// provider and key of a selected API model, and the model the footer and the long-chat
// indicator show.
import { prefsStore } from "../../lib/prefs";
import { COMPAT_MODEL_PREFIX } from "../../lib/prefs/schema";
import {
  type ClaudeCliModelRow,
  claudeAliasVersion,
  claudeCliModelRow,
  contextLimitFor,
  formatClaudeModelName,
  providerRequiresKey,
  resolveModel,
} from "../../models/catalog";
import { useChatStore } from "../chat-store";

export { CLAUDE_CLI_MODELS, type ClaudeCliModelRow, claudeCliModelRow, formatClaudeModelName } from "../../models/catalog";

/** The version text of a row: the reported model when it was reported for this alias. */
export function claudeRowVersion(row: ClaudeCliModelRow): string | null {
  return claudeAliasVersion(row.id, useChatStore.getState().claudeResolvedModel);
}

/** The provider of a model id, or null for an unknown id. */
export function providerOfModel(modelId: string): string | null {
  try {
    return resolveModel(modelId, []).provider;
  } catch {
    return null;
  }
}

/** Every provider but the OpenAI-compatible one needs a key; an unknown one has none to give. */
export function providerNeedsKey(provider: string | null): boolean {
  return provider === null || providerRequiresKey(provider);
}

/** The key of the selected model: its endpoint's for a custom endpoint, else its provider's. */
export function selectedModelKey(): string | null {
  const { selectedModelId, apiKeys, customEndpointKeys } = useChatStore.getState();
  if (selectedModelId.startsWith(COMPAT_MODEL_PREFIX)) {
    return customEndpointKeys[selectedModelId.slice(COMPAT_MODEL_PREFIX.length)] || null;
  }
  const provider = providerOfModel(selectedModelId);
  return (provider && apiKeys[provider]) || null;
}

/** The `claude` agent answers: it is available and the selected API model has no key. */
export function claudeRunsSession(): boolean {
  return useChatStore.getState().claudeCodeAvailable && !selectedModelKey();
}

export interface EffectiveModel {
  id: string;
  label: string;
  contextLimit: number | null;
  builtIn: boolean;
}

/** The model that answers the next message, with its context limit. */
export function effectiveModel(): EffectiveModel {
  const prefs = prefsStore.getState();
  if (claudeRunsSession()) {
    const row = claudeCliModelRow(prefs.claudeCliModel);
    const resolved = useChatStore.getState().claudeResolvedModel;
    const label = resolved && resolved.alias === row.id ? formatClaudeModelName(resolved.model) : row.label;
    return { id: `claude-builtin:${row.id}`, label, contextLimit: row.contextLimit, builtIn: true };
  }
  const id = useChatStore.getState().selectedModelId;
  let label = id;
  try {
    const entry = resolveModel(id, prefs.customEndpoints);
    label = entry.label;
    // The configurable rows name the model the user typed in.
    if (id === "openai-compatible-custom") label = prefs.openaiCompatibleModelId.trim() || label;
    if (id === "openrouter-custom") label = prefs.openrouterModelId.trim() || label;
    if (id === "ollama-local") label = prefs.ollamaModelId.trim() || label;
  } catch {
    // An id the catalogue does not know is shown as it is.
  }
  const override = id.startsWith(COMPAT_MODEL_PREFIX)
    ? prefs.customEndpoints.find((e) => `${COMPAT_MODEL_PREFIX}${e.id}` === id)?.contextLimit
    : prefs.openaiCompatibleContextLimit;
  return { id, label, contextLimit: contextLimitFor(id, override), builtIn: false };
}
