// The model providers and the built-in model catalogue. Placeholder bodies until the provider
// module lands; the names and shapes below are the ones its callers use.
import type { CustomEndpoint } from "../../lib/prefs/schema";

export type ProviderId = "anthropic" | "openrouter" | "openai-compatible" | "ollama";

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

export const DEFAULT_MODEL_ID = "claude-sonnet-4-6";

export const AUTOCOMPLETE_DEFAULT_MODELS: Partial<Record<ProviderId, string>> = {};

/** The catalogue row of an id, or the made-up entry of a custom endpoint; throws "Unknown model: …". */
export function resolveModel(id: string, _endpoints: readonly CustomEndpoint[]): ModelEntry {
  throw new Error(`Unknown model: ${id}`);
}

export function contextLimitFor(_id: string | null | undefined, _override?: number | null): number {
  return 128000;
}

export function isReasoningModel(_entry: ModelEntry): boolean {
  return false;
}
