import { describe, expect, it } from "vitest";
import { type AvailabilityInput, composerAvailable, type EndpointPrefs } from "./availability";

const noEndpoints: EndpointPrefs = {
  ollamaBaseURL: "",
  ollamaModelId: "",
  openaiCompatibleBaseURL: "",
  openaiCompatibleModelId: "",
  customEndpoints: [],
};

const endpoint = (baseURL: string, modelId: string) => ({ id: "e1", name: "Local", baseURL, modelId, contextLimit: 128000 });

describe("composerAvailable", () => {
  type Given = { claudeCodeAvailable?: boolean; apiKeys?: AvailabilityInput["apiKeys"]; prefs?: Partial<EndpointPrefs> };
  const table: Array<[string, Given, boolean]> = [
    ["nothing at all", {}, false],
    ["claude found", { claudeCodeAvailable: true }, true],
    ["a provider key", { apiKeys: { anthropic: "k" } }, true],
    ["only empty keys", { apiKeys: { anthropic: null, openrouter: "" } }, false],
    ["a key under an unknown provider", { apiKeys: { madeup: "k" } }, false],
    ["ollama address and model", { prefs: { ollamaBaseURL: "http://127.0.0.1:11434", ollamaModelId: "llama3" } }, true],
    ["ollama address without model", { prefs: { ollamaBaseURL: "http://127.0.0.1:11434", ollamaModelId: "  " } }, false],
    ["openai-compatible address and model", { prefs: { openaiCompatibleBaseURL: "http://h/v1", openaiCompatibleModelId: "m" } }, true],
    ["openai-compatible model without address", { prefs: { openaiCompatibleModelId: "m" } }, false],
    ["a custom endpoint set up", { prefs: { customEndpoints: [endpoint("http://h/v1", "m")] } }, true],
    ["a custom endpoint with a blank address", { prefs: { customEndpoints: [endpoint(" ", "m")] } }, false],
  ];

  it.each(table)("%s", (_name, given, expected) => {
    const input: AvailabilityInput = {
      claudeCodeAvailable: given.claudeCodeAvailable ?? false,
      apiKeys: given.apiKeys ?? {},
      prefs: { ...noEndpoints, ...given.prefs },
    };
    expect(composerAvailable(input)).toBe(expected);
  });
});
