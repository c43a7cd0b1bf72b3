// Language models for the providers. The SDK provider modules load on first use, and a model is
// made once per provider, key, model id and address for the life of the page.
import type { LanguageModel } from "ai";
import type { CustomEndpoint } from "../lib/prefs/schema";
import { type ApiKeyMap, compatEndpointId, findCatalogueModel, isCompatModelId, type ProviderId, providerRequiresKey } from "./catalog";
import { nativeStreamFetch } from "./native-fetch";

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

/** The local Ollama server's OpenAI-compatible API. */
export const LOCAL_OLLAMA_BASE_URL = "http://127.0.0.1:11434/v1";
const OPENROUTER_BASE_URL = "https://openrouter.ai/api/v1";
/** Sent to OpenRouter as the calling application. */
const PRODUCT_URL = "https://tavro.app";

// Test runs point the hosted providers at a server on this machine (see the test hooks).
const testBaseUrls: { anthropic?: string; openrouter?: string } = {};

/** Only for test runs: the anthropic and openrouter addresses, on 127.0.0.1. */
export function setTestProviderBaseUrls(bases: { anthropic?: string | null; openrouter?: string | null }): void {
  for (const provider of ["anthropic", "openrouter"] as const) {
    const url = bases[provider];
    if (url === undefined) continue;
    if (url !== null && !/^http:\/\/127\.0\.0\.1:\d+(\/|$)/.test(url)) throw new Error(`test base URL must be on 127.0.0.1: ${url}`);
    if (url === null) delete testBaseUrls[provider];
    else testBaseUrls[provider] = url;
  }
  modelCache.clear();
}

const modelCache = new Map<string, LanguageModel>();

/** A model for a catalogue or "compat-" id; throws the builder's error texts. */
export async function buildConfiguredLanguageModel(modelId: string, keys: ApiKeyMap, options: ModelOptions = {}): Promise<LanguageModel> {
  if (isCompatModelId(modelId)) {
    const endpointId = compatEndpointId(modelId);
    const endpoint = (options.customEndpoints ?? []).find((e) => e.id === endpointId);
    if (!endpoint) throw new Error(`Custom endpoint not found: ${endpointId}`);
    const endpointModel = (endpoint.modelId ?? "").trim();
    if (!endpointModel) throw new Error(`${endpoint.name}: no model id set. Open Settings → Models.`);
    return buildLanguageModel(
      "openai-compatible",
      keys,
      endpointModel,
      { openaiCompatibleBaseURL: endpoint.baseURL },
      options.customEndpointKeys?.[endpoint.id] ?? null,
    );
  }
  const row = findCatalogueModel(modelId);
  if (!row) throw new Error(`Unknown model: ${modelId}`);
  let providerModelId = row.id;
  if (row.id === "ollama-local") {
    providerModelId = (options.ollamaModelId ?? "").trim();
    if (!providerModelId) throw new Error("Ollama: no model id set. Open Settings → Models and enter the model id (e.g. the name from `ollama list`).");
  } else if (row.id === "openai-compatible-custom") {
    providerModelId = (options.openaiCompatibleModelId ?? "").trim();
    if (!providerModelId) throw new Error("OpenAI-compatible: no model id set. Open Settings → Models.");
  } else if (row.id === "openrouter-custom") {
    providerModelId = (options.openrouterModelId ?? "").trim();
    if (!providerModelId) {
      throw new Error("OpenRouter: no model id set. Open Settings → Models and enter an OpenRouter model id (e.g. anthropic/claude-sonnet-4-6).");
    }
  }
  return buildLanguageModel(row.provider, keys, providerModelId, {
    ollamaBaseURL: options.ollamaBaseURL,
    openaiCompatibleBaseURL: options.openaiCompatibleBaseURL,
  });
}

const KNOWN_PROVIDERS: readonly string[] = ["anthropic", "openrouter", "openai-compatible", "ollama"];

/** A model of one provider with its own model id. */
export async function buildLanguageModel(
  provider: ProviderId | string,
  keys: Partial<ApiKeyMap>,
  modelId: string,
  bases: BaseUrls = {},
  endpointKey: string | null = null,
): Promise<LanguageModel> {
  if (!KNOWN_PROVIDERS.includes(provider)) throw new Error(`Unsupported provider: ${provider}`);
  const key = keys[provider as ProviderId] || "";
  if (providerRequiresKey(provider) && !key) throw new Error(`No API key configured for ${provider}. Open Settings → AI to add one.`);
  const ollamaBase = bases.ollamaBaseURL || LOCAL_OLLAMA_BASE_URL;
  const compatBase = bases.openaiCompatibleBaseURL || "";

  // The key is part of the cache's name for a model; the map lives only in this page's memory.
  const cacheKey = JSON.stringify([provider, key, endpointKey ?? "", modelId, ollamaBase, compatBase]);
  const cached = modelCache.get(cacheKey);
  if (cached) return cached;

  let model: LanguageModel;
  switch (provider) {
    case "anthropic": {
      const { createAnthropic } = await import("@ai-sdk/anthropic");
      model = createAnthropic({
        apiKey: key,
        ...(testBaseUrls.anthropic ? { baseURL: testBaseUrls.anthropic } : {}),
        // The page calls the API itself, with the user's own key.
        headers: { "anthropic-dangerous-direct-browser-access": "true" },
      })(modelId);
      break;
    }
    case "openrouter": {
      const { createOpenAICompatible } = await import("@ai-sdk/openai-compatible");
      model = createOpenAICompatible({
        name: "openrouter",
        baseURL: testBaseUrls.openrouter ?? OPENROUTER_BASE_URL,
        apiKey: key,
        headers: { "HTTP-Referer": PRODUCT_URL, "X-Title": "Tavro" },
        includeUsage: true,
      })(modelId);
      break;
    }
    case "openai-compatible": {
      if (!compatBase) throw new Error("OpenAI-compatible provider has no base URL. Set it in Settings → Models.");
      const { createOpenAICompatible } = await import("@ai-sdk/openai-compatible");
      const apiKey = endpointKey || key || undefined;
      model = createOpenAICompatible({ name: "openai-compatible", baseURL: compatBase, apiKey, fetch: nativeStreamFetch, includeUsage: true })(modelId);
      break;
    }
    default: {
      const { createOpenAICompatible } = await import("@ai-sdk/openai-compatible");
      model = createOpenAICompatible({ name: "ollama", baseURL: ollamaBase, apiKey: key || undefined, fetch: nativeStreamFetch, includeUsage: true })(modelId);
      break;
    }
  }
  modelCache.set(cacheKey, model);
  return model;
}
