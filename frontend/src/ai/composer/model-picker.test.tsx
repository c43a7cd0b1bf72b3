import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { prefsStore } from "../../lib/prefs";
import { settle, sharedNative as fake } from "../../lib/testing/fake-native";
import { setupReactRoot } from "../../test/react-root";
import { useChatStore } from "../chat-store";
import { AI_MODELS, findCatalogueModel } from "../../models/catalog";
import { ApiModelPicker } from "./ApiModelPicker";
import { matchesQuery, pickerModels, railProviders } from "./model-picker-model";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

const PREFS = "tavro-settings.json";
const ENDPOINT = { id: "1a2b3c4d", name: "Box", baseURL: "http://127.0.0.1:8000/v1", modelId: "qwen3", contextLimit: 64000 };

describe("what the picker lists", () => {
  const models = [...AI_MODELS];
  const list = (o: Partial<Parameters<typeof pickerModels>[1]>) =>
    pickerModels(models, { tab: "all", provider: "all", query: "", favorites: [], recent: [], ...o }).map((m) => m.id);

  it.each([
    ["a tag alone finds its models", "reasoning", ["claude-opus-4-8", "claude-opus-4-7", "claude-opus-4-6"]],
    ["the provider id", "OLLAMA", ["ollama-local"]],
    ["the hint", "balanced", ["claude-sonnet-4-6"]],
    ["the description", "openrouter by id", ["openrouter-custom"]],
    ["nothing", "gpt-17", []],
  ])("search: %s", (_what, query, ids) => {
    expect(list({ query })).toEqual(ids);
  });

  it("Recent keeps the preference's order, Favorites the catalogue's; the rail narrows both", () => {
    expect(list({ tab: "recent", recent: ["ollama-local", "claude-haiku-4-5", "claude-opus-4-8"] })).toEqual(["ollama-local", "claude-haiku-4-5", "claude-opus-4-8"]);
    expect(list({ tab: "favorites", favorites: ["ollama-local", "claude-opus-4-8"] })).toEqual(["claude-opus-4-8", "ollama-local"]);
    expect(list({ tab: "recent", provider: "anthropic", recent: ["ollama-local", "claude-haiku-4-5"] })).toEqual(["claude-haiku-4-5"]);
  });

  it("the rail puts configured providers first and keeps the compatible one for custom endpoints", () => {
    const rail = (keys: Record<string, string | null>, endpoints: boolean) => railProviders(keys, endpoints).map((r) => `${r.id}${r.configured ? "" : "?"}`);
    expect(rail({}, false)).toEqual(["anthropic?", "openrouter?", "ollama?"]);
    expect(rail({ ollama: "k" }, true)).toEqual(["ollama", "anthropic?", "openrouter?", "openai-compatible"]);
  });

  it("matches the query in lower case", () => {
    expect(matchesQuery(findCatalogueModel("claude-haiku-4-5")!, "  MULTIMODAL ")).toBe(true);
  });
});

describe("the composer's model picker", () => {
  const dom = setupReactRoot();

  beforeEach(async () => {
    fake.reset();
    fake.commands.set("open_settings_window", () => null);
    await prefsStore.getState().init();
    prefsStore.setState({
      hydrated: true,
      favoriteModelIds: [],
      recentModelIds: ["claude-haiku-4-5", "claude-opus-4-8", "ollama-local", "openrouter-custom", "claude-opus-4-7"],
      customEndpoints: [ENDPOINT],
    });
    useChatStore.setState({ selectedModelId: "claude-sonnet-4-6", claudeCodeAvailable: false, apiKeys: { anthropic: "sk-a" } });
  });

  const q = <T extends HTMLElement = HTMLElement>(testId: string) => document.querySelector<T>(`[data-testid="${testId}"]`);
  const open = async () => {
    act(() => dom.root.render(<ApiModelPicker />));
    await act(settle);
    await act(async () => {
      q("model-picker")!.click();
      await settle();
    });
  };
  const click = async (testId: string) => {
    await act(async () => {
      q(testId)!.click();
      await settle();
    });
  };
  const shown = () => [...document.querySelectorAll<HTMLElement>('[data-testid^="model-option-"]')].map((o) => o.dataset.testid!.slice("model-option-".length));
  const listText = () => q("model-list")!.textContent;
  const settingsCalls = () => fake.calls.filter(([name]) => name === "open_settings_window").map(([, args]) => args);

  it("offers the catalogue with its texts and meters, then each custom endpoint, the search focused", async () => {
    await open();
    expect(q("model-picker")!.textContent).toBe("Claude Sonnet 4.6");
    expect(shown()).toEqual([...AI_MODELS.map((m) => m.id), "compat-1a2b3c4d"]);
    const opus = q("model-option-claude-opus-4-8")!;
    expect(opus.textContent).toContain("Claude Opus 4.8");
    expect(opus.textContent).toContain("long-horizon agentic coding");
    expect([...opus.querySelectorAll("[data-meter]")].map((m) => m.getAttribute("title"))).toEqual([
      "Intelligence: 5/5",
      "Speed: 2/5",
      "Affordability: 1/5",
    ]);
    expect(q("model-option-compat-1a2b3c4d")!.textContent).toContain("qwen3");
    expect(q("model-favorite-compat-1a2b3c4d")).toBeNull();
    expect(document.activeElement).toBe(q("model-search"));
    expect([...document.querySelectorAll('[role="tab"]')].map((t) => t.textContent)).toEqual(["All9", "Favorites", "Recent5"]);
  });

  it("choosing a model with a key puts it first among five recent ones and makes it the default", async () => {
    await open();
    await click("model-option-claude-opus-4-6");
    expect(useChatStore.getState().selectedModelId).toBe("claude-opus-4-6");
    expect(fake.disk(PREFS).recentModelIds).toEqual(["claude-opus-4-6", "claude-haiku-4-5", "claude-opus-4-8", "ollama-local", "openrouter-custom"]);
    expect(fake.disk(PREFS).defaultModelId).toBe("claude-opus-4-6");
    expect(q("model-picker-popover")).toBeNull();
  });

  it("choosing a model whose provider has no key opens the models settings and keeps the model in use", async () => {
    await open();
    await click("model-option-openrouter-custom");
    expect(useChatStore.getState().selectedModelId).toBe("claude-sonnet-4-6");
    expect(settingsCalls()).toEqual([{ tab: "models" }]);
    expect(fake.disk(PREFS).recentModelIds).toBeUndefined();
  });

  it("an unconfigured provider in the rail is muted and leads to its setting", async () => {
    await open();
    expect([...q("model-provider-rail")!.querySelectorAll("button")].map((b) => b.title)).toEqual([
      "All providers",
      "Anthropic",
      "OpenRouter — not configured",
      "Ollama — not configured",
      "OpenAI Compatible",
    ]);
    await click("model-provider-ollama");
    expect(shown()).toEqual(["ollama-local"]);
    expect(q("model-configure")!.textContent).toContain("Configure Ollama to use these models.");
    await act(async () => {
      q("model-configure")!.querySelector("button")!.click();
      await settle();
    });
    expect(settingsCalls()).toEqual([{ tab: "models" }]);
    await open();
    await click("model-provider-openai-compatible");
    expect(shown()).toEqual(["compat-1a2b3c4d"]);
    expect(q("model-configure")).toBeNull();
  });

  it("the tabs: Recent in its order, an empty Favorites, a search that finds nothing", async () => {
    await open();
    await click("model-tab-recent");
    expect(shown()).toEqual(["claude-haiku-4-5", "claude-opus-4-8", "ollama-local", "openrouter-custom", "claude-opus-4-7"]);
    expect(document.activeElement).toBe(q("model-search"));
    await click("model-tab-favorites");
    expect(listText()).toBe("No favorites yet — star a model to pin it here.");
    await click("model-tab-all");
    await act(async () => {
      const input = q<HTMLInputElement>("model-search")!;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "zzz");
      input.dispatchEvent(new Event("input", { bubbles: true }));
      await settle();
    });
    expect(listText()).toBe("No models match.");
  });

  it("the star marks a favourite without choosing it, and a second press takes it back", async () => {
    await open();
    await click("model-favorite-ollama-local");
    expect(fake.disk(PREFS).favoriteModelIds).toEqual(["ollama-local"]);
    expect(useChatStore.getState().selectedModelId).toBe("claude-sonnet-4-6");
    expect(q("model-favorite-ollama-local")!.getAttribute("aria-label")).toBe("Unfavorite");
    await click("model-tab-favorites");
    expect(shown()).toEqual(["ollama-local"]);
    await click("model-favorite-ollama-local");
    expect(fake.disk(PREFS).favoriteModelIds).toEqual([]);
  });

  it("a selected model without a key shows in amber and says so", async () => {
    useChatStore.setState({ apiKeys: {} });
    act(() => dom.root.render(<ApiModelPicker />));
    await act(settle);
    expect(q("model-picker")!.title).toBe("Claude Sonnet 4.6 — no key configured");
    expect(q("model-picker")!.dataset.usable).toBe("false");
    act(() => useChatStore.getState().setApiKey("anthropic", "sk-a"));
    expect(q("model-picker")!.title).toBe("Model: Claude Sonnet 4.6");
  });
});
