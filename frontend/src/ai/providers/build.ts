// Language models for the providers. Placeholder bodies until the provider module lands.
import type { LanguageModel } from "ai";
import type { CustomEndpoint } from "../../lib/prefs/schema";
import type { ApiKeyMap, ProviderId } from "./catalog";

export interface ModelOptions {
  ollamaBaseURL?: string;
  ollamaModelId?: string;
  openaiCompatibleBaseURL?: string;
  openaiCompatibleModelId?: string;
  openrouterModelId?: string;
  customEndpoints?: readonly CustomEndpoint[];
  customEndpointKeys?: Record<string, string | null>;
}

export interface BaseUrls {
  ollamaBaseURL?: string;
  openaiCompatibleBaseURL?: string;
}

/** A model for a catalogue or "compat-" id; throws the builder's error texts. */
export async function buildConfiguredLanguageModel(modelId: string, _keys: ApiKeyMap, _options: ModelOptions = {}): Promise<LanguageModel> {
  throw new Error(`Unknown model: ${modelId}`);
}

/** A model of one provider with its own model id. */
export async function buildLanguageModel(
  provider: ProviderId | string,
  _keys: Partial<ApiKeyMap>,
  _modelId: string,
  _bases: BaseUrls = {},
  _endpointKey: string | null = null,
): Promise<LanguageModel> {
  throw new Error(`Unsupported provider: ${provider}`);
}
