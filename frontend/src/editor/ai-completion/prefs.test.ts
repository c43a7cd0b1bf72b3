// The settings a pane's completer reads: which model id and address each provider takes, and
// which key the pane loads, when.
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { sharedNative as native } from "../../lib/testing/fake-native";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

const { completionPrefsFrom, createCompletionPrefsSource } = await import("./prefs");
const { prefsStore, prefDefault, notifyAiKeysChanged } = await import("../../lib/prefs");

const ENDPOINT = { id: "e1", name: "Box", baseURL: "http://127.0.0.1:8080/v1", modelId: "qwen2.5-coder", contextLimit: 32000 };
const BASE = {
  autocompleteEnabled: true,
  autocompleteProvider: "anthropic" as const,
  autocompleteModelId: "claude-haiku-4-5",
  ollamaModelId: "gpt-oss:20b",
  ollamaBaseURL: "https://ollama.example/v1",
  openrouterModelId: "openai/gpt-5.5",
  openaiCompatibleBaseURL: "http://fallback/v1",
  customEndpoints: [ENDPOINT],
};

describe("completionPrefsFrom", () => {
  it.each([
    ["anthropic takes the completion model id", {}, "claude-haiku-4-5", "http://fallback/v1"],
    ["openrouter takes its own model id", { autocompleteProvider: "openrouter" }, "openai/gpt-5.5", "http://fallback/v1"],
    ["ollama takes its own model id", { autocompleteProvider: "ollama" }, "gpt-oss:20b", "http://fallback/v1"],
    ["a compat id names the endpoint", { autocompleteProvider: "openai-compatible", autocompleteModelId: "compat-e1" }, "qwen2.5-coder", ENDPOINT.baseURL],
    ["an unknown endpoint has no model id", { autocompleteProvider: "openai-compatible", autocompleteModelId: "compat-zz" }, "", "http://fallback/v1"],
    ["no compat prefix, no endpoint", { autocompleteProvider: "openai-compatible", autocompleteModelId: "e1" }, "", "http://fallback/v1"],
  ] as const)("%s", (_title, change, modelId, compatBase) => {
    const prefs = completionPrefsFrom({ ...BASE, ...change }, "k");
    expect(prefs).toMatchObject({ modelId, openaiCompatibleBaseURL: compatBase, apiKey: "k", enabled: true, ollamaBaseURL: BASE.ollamaBaseURL });
  });
});

describe("the pane's key", () => {
  const vault = new Map<string, string>();
  const flush = () => act(async () => {
    for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0));
  });

  beforeEach(async () => {
    native.reset();
    vault.clear();
    native.commands.set("secrets_get", (a) => (a.service === "tavro-ai" ? (vault.get(a.account as string) ?? null) : null));
    await prefsStore.getState().init();
    prefsStore.setState({ autocompleteProvider: "anthropic", autocompleteModelId: prefDefault("autocompleteModelId"), customEndpoints: [ENDPOINT] });
  });

  it("is read when the pane starts, again when keys change and when the provider changes", async () => {
    vault.set("anthropic-api-key", "sk-1");
    const source = createCompletionPrefsSource();
    await flush();
    expect(source.getPrefs().apiKey).toBe("sk-1");

    vault.set("anthropic-api-key", "sk-2");
    await notifyAiKeysChanged();
    await flush();
    expect(source.getPrefs().apiKey).toBe("sk-2");

    vault.set("openrouter-api-key", "or-1");
    prefsStore.setState({ autocompleteProvider: "openrouter" });
    await flush();
    expect(source.getPrefs()).toMatchObject({ provider: "openrouter", apiKey: "or-1" });

    vault.set("compat-e1-api-key", "ce-1");
    prefsStore.setState({ autocompleteProvider: "openai-compatible", autocompleteModelId: "compat-e1" });
    await flush();
    expect(source.getPrefs()).toMatchObject({ apiKey: "ce-1", modelId: "qwen2.5-coder" });

    source.dispose();
    vault.set("compat-e1-api-key", "ce-2");
    await notifyAiKeysChanged();
    await flush();
    expect(source.getPrefs().apiKey).toBe("ce-1");
  });

  it("a failing credential store reads as no key", async () => {
    native.failing.set("secrets_get", "no Secret Service answered");
    const source = createCompletionPrefsSource();
    await flush();
    expect(source.getPrefs().apiKey).toBeNull();
    source.dispose();
  });
});
