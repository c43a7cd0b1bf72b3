// One model call: which model it builds, what it sends, and what comes back.
import type { LanguageModelV3CallOptions } from "@ai-sdk/provider";
import { APICallError } from "ai";
import { MockLanguageModelV3 } from "ai/test";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { InlineCompletionPrefs } from "./request";

const calls = vi.hoisted(() => ({ built: [] as unknown[][], sent: [] as LanguageModelV3CallOptions[], answer: "", fail: false }));

vi.mock("../../models/build", () => ({
  buildLanguageModel: async (...args: unknown[]) => {
    calls.built.push(args);
    return new MockLanguageModelV3({
      doGenerate: async (options) => {
        calls.sent.push(options);
        if (calls.fail) throw new APICallError({ message: "overloaded", url: "https://model.test/v1", requestBodyValues: {}, statusCode: 529, isRetryable: true });
        return {
          content: [{ type: "text", text: calls.answer }],
          finishReason: { unified: "stop", raw: undefined },
          usage: { inputTokens: { total: 1, noCache: 1, cacheRead: 0, cacheWrite: 0 }, outputTokens: { total: 1, text: 1, reasoning: 0 } },
          warnings: [],
        };
      },
    });
  },
}));
vi.mock("../../models/catalog", () => ({
  AUTOCOMPLETE_DEFAULT_MODELS: { anthropic: "claude-haiku-4-5", openrouter: "anthropic/claude-haiku-4.5", "openai-compatible": "" },
}));

const { requestCompletion } = await import("./request");

const PREFS: InlineCompletionPrefs = {
  enabled: true,
  provider: "anthropic",
  modelId: "",
  apiKey: "sk-a",
  ollamaBaseURL: "",
  openaiCompatibleBaseURL: "",
};
const INPUT = { prefix: "const greet = fun", suffix: "\n", path: "/w/a.ts", language: "ts" };
const ask = (prefs: Partial<InlineCompletionPrefs>) => requestCompletion(INPUT, { ...PREFS, ...prefs }, new AbortController().signal);

beforeEach(() => {
  calls.built.length = 0;
  calls.sent.length = 0;
  calls.answer = "function() {}";
  calls.fail = false;
});

describe("requestCompletion", () => {
  it("sends the file's text with its secrets redacted", async () => {
    const key = `ghp_${"aB3dE5gH7jK9mN1pQ2rS4tU6vW8xY0z".repeat(2).slice(0, 36)}`;
    await requestCompletion({ ...INPUT, prefix: `DB_PASSWORD=hunter2\nconst token = "${key}";\nconst x = ` }, PREFS, new AbortController().signal);
    const sent = JSON.stringify(calls.sent[0]!.prompt);
    expect(sent).not.toContain("hunter2");
    expect(sent).not.toContain(key);
    expect(sent).toContain("<REDACTED:github-token>");
  });

  it("builds the provider's default model with only that provider's key, and cleans the answer", async () => {
    calls.answer = "```ts\nfunction() {}\n```";
    await expect(ask({})).resolves.toBe("ction() {}");
    expect(calls.built).toEqual([["anthropic", { anthropic: "sk-a" }, "claude-haiku-4-5", { ollamaBaseURL: undefined, openaiCompatibleBaseURL: undefined }]]);
    const sent = calls.sent[0]!;
    expect(sent).toMatchObject({ temperature: 0.2, maxOutputTokens: 128 });
    expect(sent.providerOptions).toBeUndefined();
    expect(sent.prompt[0]).toMatchObject({ role: "system" });
    expect(JSON.stringify(sent.prompt[1])).toContain("Language: ts");
  });

  it("a typed model id wins over the default; base addresses are passed on", async () => {
    await ask({ provider: "ollama", modelId: " qwen3-coder ", apiKey: "ol-k", ollamaBaseURL: "https://ollama.example/v1" });
    expect(calls.built[0]).toEqual(["ollama", { ollama: "ol-k" }, "qwen3-coder", { ollamaBaseURL: "https://ollama.example/v1", openaiCompatibleBaseURL: undefined }]);
  });

  it.each([["ollama"], ["openai-compatible"]] as const)("without a model id and no default for %s it throws", async (provider) => {
    await expect(ask({ provider })).rejects.toThrow(`No autocomplete model id set for ${provider}.`);
    expect(calls.built).toEqual([]);
  });

  it.each([
    ["openai/gpt-oss-120b", true],
    ["GPT-OSS:20b", true],
    ["gpt-ossify", false],
    ["claude-haiku-4-5", false],
  ])("model %s reasons: %s", async (modelId, reasoning) => {
    await ask({ provider: "openrouter", modelId });
    const sent = calls.sent[0]!;
    expect(sent.maxOutputTokens).toBe(reasoning ? 1024 : 128);
    const low = { reasoningEffort: "low" };
    expect(sent.providerOptions).toEqual(reasoning ? { cerebras: low, groq: low, openai: low } : undefined);
  });

  it("a failing model rejects without retrying", async () => {
    calls.fail = true;
    await expect(ask({})).rejects.toThrow("overloaded");
    expect(calls.sent).toHaveLength(1);
  });
});
