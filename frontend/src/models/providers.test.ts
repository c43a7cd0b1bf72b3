import { afterEach, describe, expect, it, vi } from "vitest";
import { MODEL_CATALOGUE_IDS } from "../lib/prefs/schema";
import { type ApiKeyMap, AI_MODELS, AI_PROVIDERS, claudeAliasVersion, claudeCliModelRow, compatEndpointId, compatModelId, contextLimitFor, estimateCostUsd, formatClaudeModelName, getProvider, isCompatModelId, isReasoningModel, providerRequiresKey, providerUsesKey, resolveModel } from "./catalog";
import { buildConfiguredLanguageModel, buildLanguageModel, type ModelOptions } from "./build";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

const NO_KEYS: ApiKeyMap = { anthropic: null, openrouter: null, "openai-compatible": null, ollama: null };
const endpoint = { id: "1a2b3c4d", name: "Box", baseURL: "http://10.0.0.2:8000/v1", modelId: "qwen3", contextLimit: 64000 };

describe("providers", () => {
  it("are the four, in order, each with its key account and docs", () => {
    expect(AI_PROVIDERS.map((p) => [p.id, p.label, p.keyringAccount])).toEqual([
      ["anthropic", "Anthropic", "anthropic-api-key"],
      ["openrouter", "OpenRouter", "openrouter-api-key"],
      ["openai-compatible", "OpenAI Compatible", "openai-compatible-api-key"],
      ["ollama", "Ollama", "ollama-api-key"],
    ]);
    for (const p of AI_PROVIDERS) {
      expect(p.docsUrl).toMatch(/^https:\/\//);
      expect(providerUsesKey(p.id)).toBe(true);
      expect(providerRequiresKey(p.id)).toBe(p.id !== "openai-compatible");
    }
  });

  it("an unknown id throws", () => {
    expect(() => getProvider("mistral")).toThrow("Unknown provider: mistral");
    expect(() => providerRequiresKey("")).toThrow("Unknown provider: ");
  });
});

describe("model catalogue", () => {
  it("holds the ids the preferences accept, in the same order", () => {
    expect(AI_MODELS.map((m) => m.id)).toEqual(MODEL_CATALOGUE_IDS);
  });

  it.each<[string, string | null, number]>([
    ["", null, 128000],
    ["claude-opus-4-8", null, 1000000],
    ["claude-haiku-4-5", "5", 200000],
    ["ollama-local", null, 32000],
    ["openrouter-custom", null, 256000],
    ["openai-compatible-custom", null, 128000],
    ["openai-compatible-custom", "32768", 32768],
    ["compat-1a2b3c4d", "64000", 64000],
    ["compat-1a2b3c4d", null, 128000],
    ["gpt-9", null, 128000],
  ])("context limit of %j with override %j is %d", (id, override, limit) => {
    expect(contextLimitFor(id || null, override === null ? null : Number(override))).toBe(limit);
  });

  it.each<[string | null, [number, number, number], number | null]>([
    [null, [1000, 0, 0], null],
    ["ollama-local", [1000, 1000, 0], null],
    ["compat-x", [1000, 1000, 0], null],
    ["claude-sonnet-4-6", [1_000_000, 1_000_000, 0], 18],
    ["claude-sonnet-4-6", [1_000_000, 0, 400_000], 0.6 * 3 + 0.4 * 0.3],
    // More cached than sent: the fresh part is never negative.
    ["claude-haiku-4-5", [100, 0, 1_000_000], 0.1],
  ])("cost of %j for (in, out, cached) %j", (id, [inputTokens, outputTokens, cachedInputTokens], usd) => {
    const cost = estimateCostUsd(id, { inputTokens, outputTokens, cachedInputTokens });
    if (usd === null) expect(cost).toBeNull();
    else expect(cost).toBeCloseTo(usd, 10);
  });

  it("resolves custom endpoints on the fly and refuses unknown ids", () => {
    expect(compatModelId("1a2b3c4d")).toBe("compat-1a2b3c4d");
    expect(compatEndpointId("compat-1a2b3c4d")).toBe("1a2b3c4d");
    expect(isCompatModelId("compat-")).toBe(true);
    expect(isCompatModelId("claude-opus-4-8")).toBe(false);
    expect(resolveModel("compat-1a2b3c4d", [endpoint])).toMatchObject({
      provider: "openai-compatible",
      label: "qwen3",
      hint: "Box",
      description: "Box — http://10.0.0.2:8000/v1",
    });
    expect(resolveModel("compat-1a2b3c4d", [{ ...endpoint, modelId: "", name: "" }])).toMatchObject({ label: "Custom endpoint", hint: "Custom endpoint" });
    expect(resolveModel("compat-gone", [endpoint])).toMatchObject({ label: "Custom endpoint", description: "Custom OpenAI-compatible endpoint" });
    expect(resolveModel("claude-opus-4-7", []).label).toBe("Claude Opus 4.7");
    expect(() => resolveModel("gpt-9", [])).toThrow("Unknown model: gpt-9");
  });

  it("reasoning: the tagged rows and every provider but Anthropic", () => {
    const reasoning = AI_MODELS.filter(isReasoningModel).map((m) => m.id);
    expect(reasoning).toEqual(["claude-opus-4-8", "claude-opus-4-7", "claude-opus-4-6", "openrouter-custom", "openai-compatible-custom", "ollama-local"]);
    expect(isReasoningModel(resolveModel("compat-x", []))).toBe(true);
  });
});

describe("claude agent names", () => {
  it.each([
    ["claude-opus-4-8", "Claude Opus 4.8"],
    ["claude-sonnet-4-6-20260115", "Claude Sonnet 4.6"],
    ["claude-opus-4-6[1M]", "Claude Opus 4.6 (1M)"],
    ["CLAUDE-HAIKU-4-5", "Claude Haiku 4.5"],
    ["claude-fable-1", "Claude Fable 1"],
    ["claude-haiku", "claude-haiku"],
    ["gpt-5", "gpt-5"],
  ])("%s reads as %s", (name, pretty) => {
    expect(formatClaudeModelName(name)).toBe(pretty);
  });

  it("an alias's version is the reported model's, else the table's; unknown aliases read as the first", () => {
    expect(claudeAliasVersion("opus", { alias: "opus", model: "claude-opus-4-9-20270101" })).toBe("Opus 4.9");
    expect(claudeAliasVersion("opus", { alias: "sonnet", model: "claude-sonnet-5" })).toBe("Opus 4.8");
    expect(claudeAliasVersion("default", null)).toBeNull();
    expect(claudeCliModelRow("gpt").id).toBe("default");
  });
});

describe("building models (no request is made)", () => {
  const fetchSpy = vi.spyOn(globalThis, "fetch");
  afterEach(() => expect(fetchSpy).not.toHaveBeenCalled());

  it.each<[string, Partial<ApiKeyMap>, ModelOptions, string]>([
    ["claude-sonnet-4-6", {}, {}, "No API key configured for anthropic. Open Settings → AI to add one."],
    ["ollama-local", {}, { ollamaModelId: "gpt-oss" }, "No API key configured for ollama. Open Settings → AI to add one."],
    ["ollama-local", { ollama: "k" }, { ollamaModelId: "  " }, "Ollama: no model id set. Open Settings → Models and enter the model id (e.g. the name from `ollama list`)."],
    ["openrouter-custom", { openrouter: "k" }, {}, "OpenRouter: no model id set. Open Settings → Models and enter an OpenRouter model id (e.g. anthropic/claude-sonnet-4-6)."],
    ["openai-compatible-custom", {}, { openaiCompatibleBaseURL: "http://x/v1" }, "OpenAI-compatible: no model id set. Open Settings → Models."],
    ["openai-compatible-custom", {}, { openaiCompatibleModelId: "m" }, "OpenAI-compatible provider has no base URL. Set it in Settings → Models."],
    ["compat-gone", {}, { customEndpoints: [endpoint] }, "Custom endpoint not found: gone"],
    ["compat-1a2b3c4d", {}, { customEndpoints: [{ ...endpoint, modelId: " " }] }, "Box: no model id set. Open Settings → Models."],
    ["gpt-9", { anthropic: "k" }, {}, "Unknown model: gpt-9"],
  ])("%s with keys %j fails: %s", async (id, keys, options, error) => {
    await expect(buildConfiguredLanguageModel(id, { ...NO_KEYS, ...keys }, options)).rejects.toThrow(error);
  });

  it("an unknown provider is unsupported", async () => {
    await expect(buildLanguageModel("mistral", {}, "m")).rejects.toThrow("Unsupported provider: mistral");
  });

  it.each<[string, Partial<ApiKeyMap>, ModelOptions, string, string]>([
    ["claude-haiku-4-5", { anthropic: "sk-a" }, {}, "anthropic.messages", "claude-haiku-4-5"],
    ["openrouter-custom", { openrouter: "sk-or" }, { openrouterModelId: " anthropic/claude-sonnet-4-6 " }, "openrouter.chat", "anthropic/claude-sonnet-4-6"],
    ["ollama-local", { ollama: "k" }, { ollamaModelId: "gpt-oss" }, "ollama.chat", "gpt-oss"],
    ["openai-compatible-custom", {}, { openaiCompatibleBaseURL: "http://127.0.0.1:8080/v1", openaiCompatibleModelId: "m" }, "openai-compatible.chat", "m"],
    ["compat-1a2b3c4d", {}, { customEndpoints: [endpoint] }, "openai-compatible.chat", "qwen3"],
  ])("%s builds a %s model of %s", async (id, keys, options, provider, modelId) => {
    const model = await buildConfiguredLanguageModel(id, { ...NO_KEYS, ...keys }, options);
    expect(model).toMatchObject({ provider, modelId });
  });

  it("the same inputs give the same object; another key or address gives a new one", async () => {
    const keys = { ...NO_KEYS, anthropic: "sk-1" };
    const a = await buildConfiguredLanguageModel("claude-opus-4-8", keys);
    expect(await buildConfiguredLanguageModel("claude-opus-4-8", { ...keys })).toBe(a);
    expect(await buildConfiguredLanguageModel("claude-opus-4-8", { ...keys, anthropic: "sk-2" })).not.toBe(a);
    const base = { openaiCompatibleBaseURL: "http://127.0.0.1:8080/v1", openaiCompatibleModelId: "m" };
    const c = await buildConfiguredLanguageModel("openai-compatible-custom", NO_KEYS, base);
    expect(await buildConfiguredLanguageModel("openai-compatible-custom", NO_KEYS, { ...base })).toBe(c);
    expect(await buildConfiguredLanguageModel("openai-compatible-custom", NO_KEYS, { ...base, openaiCompatibleBaseURL: "http://127.0.0.1:8081/v1" })).not.toBe(c);
    const endpointKeys = { customEndpoints: [endpoint], customEndpointKeys: { [endpoint.id]: "ek" } };
    const e = await buildConfiguredLanguageModel("compat-1a2b3c4d", NO_KEYS, endpointKeys);
    expect(await buildConfiguredLanguageModel("compat-1a2b3c4d", NO_KEYS, { ...endpointKeys, customEndpointKeys: { [endpoint.id]: "ek2" } })).not.toBe(e);
  });
});

describe("requests of the local and custom providers go through the native proxy", () => {
  const sse = [
    'data: {"id":"c1","object":"chat.completion.chunk","created":1,"model":"m","choices":[{"index":0,"delta":{"role":"assistant","content":"Hi"},"finish_reason":null}]}\n\n',
    'data: {"id":"c1","object":"chat.completion.chunk","created":1,"model":"m","choices":[{"index":0,"delta":{},"finish_reason":"stop"}]}\n\n',
    "data: [DONE]\n\n",
  ];

  async function streamedHeaders(id: string, keys: Partial<ApiKeyMap>, options: ModelOptions): Promise<Record<string, string>> {
    const { sharedNative: fake } = await import("../lib/testing/fake-native");
    fake.reset();
    fake.commands.set("ai_http_stream_ack", () => null);
    fake.commands.set("ai_http_stream", (args) => {
      fake.send(args.onEvent, { kind: "headers", status: 200, headers: { "content-type": "text/event-stream" } });
      for (const event of sse) fake.send(args.onEvent, new TextEncoder().encode(event));
      fake.send(args.onEvent, { kind: "end" });
      return null;
    });
    const model = await buildConfiguredLanguageModel(id, { ...NO_KEYS, ...keys }, options);
    if (typeof model === "string") throw new Error("a model object was expected");
    const { streamText } = await import("ai");
    const result = streamText({ model, prompt: "hello" });
    expect(await result.text).toBe("Hi");
    const call = fake.calls.find(([name]) => name === "ai_http_stream")!;
    expect(call[1]).toMatchObject({ method: "POST", allowPrivateNetwork: true });
    return call[1].headers as Record<string, string>;
  }

  it.each<[string, Partial<ApiKeyMap>, ModelOptions, string | undefined]>([
    ["openai-compatible-custom", {}, { openaiCompatibleBaseURL: "http://127.0.0.1:8080/v1", openaiCompatibleModelId: "m" }, undefined],
    ["openai-compatible-custom", { "openai-compatible": "pk" }, { openaiCompatibleBaseURL: "http://127.0.0.1:8080/v1", openaiCompatibleModelId: "m" }, "Bearer pk"],
    ["compat-1a2b3c4d", { "openai-compatible": "pk" }, { customEndpoints: [endpoint], customEndpointKeys: { [endpoint.id]: "ek" } }, "Bearer ek"],
    ["ollama-local", { ollama: "ok" }, { ollamaModelId: "gpt-oss" }, "Bearer ok"],
  ])("%s with keys %j sends authorization %j", async (id, keys, options, authorization) => {
    const headers = await streamedHeaders(id, keys, options);
    const sent = Object.entries(headers).find(([name]) => name.toLowerCase() === "authorization")?.[1];
    expect(sent).toBe(authorization);
  });
});
