// Which model answers: the `claude` agent's aliases and how a reported model name reads, the
// provider and key of a selected API model, and the model the footer and the long-chat
// indicator show.
import { prefsStore } from "../../lib/prefs";
import { COMPAT_MODEL_PREFIX, type ClaudeCliModel } from "../../lib/prefs/schema";
import { useChatStore } from "../chat-store";

export interface ClaudeCliModelRow {
  id: ClaudeCliModel;
  /** The value of "--model"; null lets the agent choose. */
  cliArg: string | null;
  label: string;
  short: string;
  hint: string;
  version: string | null;
  contextLimit: number;
}

export const CLAUDE_CLI_MODELS: readonly ClaudeCliModelRow[] = [
  { id: "default", cliArg: null, label: "Claude", short: "Claude", hint: "picks the best for you", version: null, contextLimit: 200000 },
  { id: "opus", cliArg: "opus", label: "Claude Opus", short: "Opus", hint: "deepest thinking · slower", version: "Opus 4.8", contextLimit: 200000 },
  { id: "sonnet", cliArg: "sonnet", label: "Claude Sonnet", short: "Sonnet", hint: "balanced — the everyday pick", version: "Sonnet 5", contextLimit: 200000 },
  { id: "haiku", cliArg: "haiku", label: "Claude Haiku", short: "Haiku", hint: "fast · light tasks", version: "Haiku 4.5", contextLimit: 200000 },
];

/** The row of an alias; an unknown one gives the first row. */
export function claudeCliModelRow(alias: string): ClaudeCliModelRow {
  return CLAUDE_CLI_MODELS.find((row) => row.id === alias) ?? CLAUDE_CLI_MODELS[0]!;
}

/** "claude-opus-4-8-20260101[1m]" → "Claude Opus 4.8 (1M)"; other names unchanged. */
export function prettyClaudeModel(name: string): string {
  const match = /^claude-(opus|sonnet|haiku|fable)(?:-(.*))?$/i.exec(name);
  if (!match) return name;
  const family = match[1]!.toLowerCase();
  let rest = match[2] ?? "";
  const oneMillion = /\[1m\]$/i.test(rest);
  if (oneMillion) rest = rest.slice(0, -4);
  rest = rest
    .split("-")
    .filter((piece) => !/^\d{8}$/.test(piece))
    .join(".");
  const head = `Claude ${family[0]!.toUpperCase()}${family.slice(1)}`;
  return `${rest ? `${head} ${rest}` : head}${oneMillion ? " (1M)" : ""}`;
}

/** The version text of a row: the reported model when it was reported for this alias. */
export function claudeRowVersion(row: ClaudeCliModelRow): string | null {
  const resolved = useChatStore.getState().claudeResolvedModel;
  if (resolved && resolved.alias === row.id) return prettyClaudeModel(resolved.model).replace(/^Claude /, "");
  return row.version;
}

/** The provider of a model id, or null for an unknown id. */
export function providerOfModel(modelId: string): string | null {
  if (modelId.startsWith(COMPAT_MODEL_PREFIX)) return "openai-compatible";
  if (modelId === "openrouter-custom") return "openrouter";
  if (modelId === "openai-compatible-custom") return "openai-compatible";
  if (modelId === "ollama-local") return "ollama";
  if (modelId.startsWith("claude-")) return "anthropic";
  return null;
}

/** Every provider but the OpenAI-compatible one needs a key. */
export function providerNeedsKey(provider: string | null): boolean {
  return provider !== "openai-compatible";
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

const UNKNOWN_CONTEXT_LIMIT = 200000;

/** The model that answers the next message, with its context limit. */
export function effectiveModel(): EffectiveModel {
  const prefs = prefsStore.getState();
  if (claudeRunsSession()) {
    const row = claudeCliModelRow(prefs.claudeCliModel);
    const resolved = useChatStore.getState().claudeResolvedModel;
    const label = resolved && resolved.alias === row.id ? prettyClaudeModel(resolved.model) : row.label;
    return { id: `claude-builtin:${row.id}`, label, contextLimit: row.contextLimit, builtIn: true };
  }
  const id = useChatStore.getState().selectedModelId;
  if (id.startsWith(COMPAT_MODEL_PREFIX)) {
    const endpoint = prefs.customEndpoints.find((e) => `${COMPAT_MODEL_PREFIX}${e.id}` === id);
    if (endpoint) return { id, label: endpoint.modelId || endpoint.name, contextLimit: endpoint.contextLimit, builtIn: false };
  }
  if (id === "openai-compatible-custom") {
    return { id, label: prefs.openaiCompatibleModelId || id, contextLimit: prefs.openaiCompatibleContextLimit, builtIn: false };
  }
  // No model catalog yet: the id is the label.
  return { id, label: id, contextLimit: UNKNOWN_CONTEXT_LIMIT, builtIn: false };
}
