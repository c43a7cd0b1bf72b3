// The model providers, the built-in model catalogue with its limits and prices, the custom
// OpenAI-compatible endpoints offered as models, and the `claude` agent's model aliases.
import { CLAUDE_CLI_MODELS as CLI_MODEL_IDS, COMPAT_MODEL_PREFIX, type ClaudeCliModel, type CustomEndpoint } from "../lib/prefs/schema";

export type ProviderId = "anthropic" | "openrouter" | "openai-compatible" | "ollama";

export interface ProviderInfo {
  id: ProviderId;
  label: string;
  /** The credential-store account of its API key. */
  keyringAccount: string;
  /** The provider also works without a key. */
  keyOptional: boolean;
  /** Where the user gets a key (or, for a compatible server, reads the API). */
  docsUrl: string;
  /** Where the user finds model ids to type in; null when there is no such list. */
  modelsUrl: string | null;
}

/** In this order: the order of key reads and of the settings lists. */
export const AI_PROVIDERS: readonly ProviderInfo[] = [
  {
    id: "anthropic",
    label: "Anthropic",
    keyringAccount: "anthropic-api-key",
    keyOptional: false,
    docsUrl: "https://console.anthropic.com/settings/keys",
    modelsUrl: null,
  },
  {
    id: "openrouter",
    label: "OpenRouter",
    keyringAccount: "openrouter-api-key",
    keyOptional: false,
    docsUrl: "https://openrouter.ai/settings/keys",
    modelsUrl: "https://openrouter.ai/models",
  },
  {
    id: "openai-compatible",
    label: "OpenAI Compatible",
    keyringAccount: "openai-compatible-api-key",
    keyOptional: true,
    docsUrl: "https://platform.openai.com/docs/api-reference/chat",
    modelsUrl: null,
  },
  {
    id: "ollama",
    label: "Ollama",
    keyringAccount: "ollama-api-key",
    keyOptional: false,
    docsUrl: "https://ollama.com/settings/keys",
    modelsUrl: "https://ollama.com/search?c=cloud",
  },
];

export const PROVIDER_IDS: readonly ProviderId[] = AI_PROVIDERS.map((p) => p.id);

/** The provider's row; throws "Unknown provider: …" for an id outside the table. */
export function getProvider(id: string): ProviderInfo {
  const provider = AI_PROVIDERS.find((p) => p.id === id);
  if (!provider) throw new Error(`Unknown provider: ${id}`);
  return provider;
}

/** Every provider takes a key. */
export function providerUsesKey(id: string): boolean {
  return getProvider(id).keyringAccount !== "";
}

/** All but the OpenAI-compatible one refuse to work without a key. */
export function providerRequiresKey(id: string): boolean {
  const provider = getProvider(id);
  return providerUsesKey(id) && !provider.keyOptional;
}

export interface ModelEntry {
  id: string;
  provider: ProviderId;
  label: string;
  hint: string;
  description: string;
  capabilities: { intelligence: number; speed: number; cost: number };
  tags: string[];
  contextLimit: number;
  /** USD per million tokens; null when the catalogue has no price. */
  price: { input: number; output: number; cacheRead: number | null } | null;
}

export type ApiKeyMap = Record<ProviderId, string | null>;

const caps = (intelligence: number, speed: number, cost: number) => ({ intelligence, speed, cost });
const FRONTIER_TAGS = ["vision", "reasoning", "tools", "coding"];

export const AI_MODELS: readonly ModelEntry[] = [
  {
    id: "claude-opus-4-8",
    provider: "anthropic",
    label: "Claude Opus 4.8",
    hint: "Best",
    description: "Anthropic's most capable model for complex reasoning and long-horizon agentic coding.",
    capabilities: caps(5, 2, 1),
    tags: FRONTIER_TAGS,
    contextLimit: 1000000,
    price: { input: 5, output: 25, cacheRead: 0.5 },
  },
  {
    id: "claude-opus-4-7",
    provider: "anthropic",
    label: "Claude Opus 4.7",
    hint: "Previous",
    description: "Previous-gen flagship for long reasoning.",
    capabilities: caps(5, 2, 1),
    tags: FRONTIER_TAGS,
    contextLimit: 200000,
    price: { input: 15, output: 75, cacheRead: 1.5 },
  },
  {
    id: "claude-sonnet-4-6",
    provider: "anthropic",
    label: "Claude Sonnet 4.6",
    hint: "Balanced",
    description: "Sweet spot of quality and speed.",
    capabilities: caps(4, 4, 3),
    tags: ["vision", "tools", "coding"],
    contextLimit: 200000,
    price: { input: 3, output: 15, cacheRead: 0.3 },
  },
  {
    id: "claude-haiku-4-5",
    provider: "anthropic",
    label: "Claude Haiku 4.5",
    hint: "Fast",
    description: "Quick, cheap, multimodal.",
    capabilities: caps(3, 5, 4),
    tags: ["vision", "tools"],
    contextLimit: 200000,
    price: { input: 1, output: 5, cacheRead: 0.1 },
  },
  {
    id: "claude-opus-4-6",
    provider: "anthropic",
    label: "Claude Opus 4.6",
    hint: "Legacy",
    description: "Previous-gen Opus.",
    capabilities: caps(5, 2, 1),
    tags: FRONTIER_TAGS,
    contextLimit: 200000,
    price: { input: 15, output: 75, cacheRead: 1.5 },
  },
  {
    id: "openrouter-custom",
    provider: "openrouter",
    label: "OpenRouter",
    hint: "Configurable",
    description: "Any model on OpenRouter by id.",
    capabilities: caps(3, 3, 3),
    tags: [],
    contextLimit: 256000,
    price: null,
  },
  {
    id: "openai-compatible-custom",
    provider: "openai-compatible",
    label: "Custom endpoint",
    hint: "Configurable",
    description: "Any OpenAI-compatible endpoint.",
    capabilities: caps(3, 3, 3),
    tags: [],
    contextLimit: 128000,
    price: null,
  },
  {
    id: "ollama-local",
    provider: "ollama",
    label: "Ollama",
    hint: "Local · Cloud",
    description: "Open models running locally, or on Ollama's hosted cloud with an API key.",
    capabilities: caps(3, 3, 5),
    tags: [],
    contextLimit: 32000,
    price: null,
  },
];

export const DEFAULT_MODEL_ID = "claude-sonnet-4-6";

/** Limit of a model the catalogue does not know, and of a custom endpoint without its own. */
const FALLBACK_CONTEXT_LIMIT = 128000;

/** Inline completion's model per provider when the user names none. */
export const AUTOCOMPLETE_DEFAULT_MODELS: Partial<Record<ProviderId, string>> = {
  anthropic: "claude-haiku-4-5",
  openrouter: "anthropic/claude-haiku-4.5",
  "openai-compatible": "",
};

const COMPAT_ENDPOINT_NAME = "Custom endpoint";

export function compatModelId(endpointId: string): string {
  return `${COMPAT_MODEL_PREFIX}${endpointId}`;
}

export function isCompatModelId(id: string): boolean {
  return id.startsWith(COMPAT_MODEL_PREFIX);
}

export function compatEndpointId(modelId: string): string {
  return modelId.slice(COMPAT_MODEL_PREFIX.length);
}

export function findCatalogueModel(id: string): ModelEntry | undefined {
  return AI_MODELS.find((m) => m.id === id);
}

/** The model entry a custom endpoint is offered as (also for an endpoint no longer listed). */
export function compatModelEntry(modelId: string, endpoint: CustomEndpoint | undefined): ModelEntry {
  const name = endpoint?.name || "";
  return {
    id: modelId,
    provider: "openai-compatible",
    label: endpoint?.modelId || name || COMPAT_ENDPOINT_NAME,
    hint: name || COMPAT_ENDPOINT_NAME,
    description: endpoint ? `${name} — ${endpoint.baseURL}` : "Custom OpenAI-compatible endpoint",
    capabilities: caps(3, 3, 3),
    tags: [],
    contextLimit: endpoint?.contextLimit ?? FALLBACK_CONTEXT_LIMIT,
    price: null,
  };
}

/** The catalogue row of an id, or the made-up entry of a custom endpoint; throws "Unknown model: …". */
export function resolveModel(id: string, endpoints: readonly CustomEndpoint[]): ModelEntry {
  if (isCompatModelId(id)) {
    const endpointId = compatEndpointId(id);
    return compatModelEntry(
      id,
      endpoints.find((e) => e.id === endpointId),
    );
  }
  const row = findCatalogueModel(id);
  if (!row) throw new Error(`Unknown model: ${id}`);
  return row;
}

/**
 * The context window of a model. The override is the endpoint's own limit for a custom endpoint
 * and `openaiCompatibleContextLimit` for the configurable compatible model.
 */
export function contextLimitFor(id: string | null | undefined, override?: number | null): number {
  if (!id) return FALLBACK_CONTEXT_LIMIT;
  const hasOverride = typeof override === "number" && Number.isFinite(override) && override > 0;
  if (isCompatModelId(id)) return hasOverride ? override : FALLBACK_CONTEXT_LIMIT;
  if (id === "openai-compatible-custom" && hasOverride) return override;
  return findCatalogueModel(id)?.contextLimit ?? FALLBACK_CONTEXT_LIMIT;
}

export interface TokenUsage {
  inputTokens: number;
  outputTokens: number;
  cachedInputTokens: number;
}

/** USD for a turn's usage at the catalogue's prices; null without a price. */
export function estimateCostUsd(id: string | null | undefined, usage: TokenUsage): number | null {
  if (!id) return null;
  const price = findCatalogueModel(id)?.price;
  if (!price) return null;
  const cached = usage.cachedInputTokens;
  const fresh = Math.max(0, usage.inputTokens - cached);
  return (fresh * price.input + cached * (price.cacheRead ?? price.input) + usage.outputTokens * price.output) / 1_000_000;
}

export function isReasoningModel(entry: ModelEntry): boolean {
  return entry.tags.includes("reasoning") || entry.provider !== "anthropic";
}

// ---- the `claude` agent's aliases -----------------------------------------------------------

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

// The preference's list of alias ids and this table must not drift apart.
if (CLAUDE_CLI_MODELS.some((row, i) => row.id !== CLI_MODEL_IDS[i])) throw new Error("claude alias table out of step");

/** The row of an alias; an unknown one gives the first row. */
export function claudeCliModelRow(alias: string): ClaudeCliModelRow {
  return CLAUDE_CLI_MODELS.find((row) => row.id === alias) ?? CLAUDE_CLI_MODELS[0]!;
}

/** "claude-opus-4-8-20260101[1m]" → "Claude Opus 4.8 (1M)"; other names unchanged. */
export function formatClaudeModelName(name: string): string {
  let text = name;
  const oneMillion = /\[1m\]$/i.test(text);
  if (oneMillion) text = text.slice(0, -4);
  const match = /^claude-(opus|sonnet|haiku|fable)-(.+)$/i.exec(text);
  if (!match) return name;
  const family = match[1]!.toLowerCase();
  const rest = match[2]!
    .split("-")
    .filter((piece) => !/^\d{8}$/.test(piece))
    .join(".");
  const head = `Claude ${family[0]!.toUpperCase()}${family.slice(1)}`;
  return `${rest ? `${head} ${rest}` : head}${oneMillion ? " (1M)" : ""}`;
}

/** The version shown for an alias: the model the agent reported for it, else the table's. */
export function claudeAliasVersion(alias: string, resolved: { alias: string; model: string } | null | undefined): string | null {
  const row = claudeCliModelRow(alias);
  if (resolved && resolved.alias === row.id) return formatClaudeModelName(resolved.model).replace(/^Claude /, "");
  return row.version;
}
