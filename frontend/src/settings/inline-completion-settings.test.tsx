// The suggestions rows of the Editor section: the pointer to Models when the chosen provider has
// no key, and the model field's commit rules.
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { settle, sharedNative as native } from "../lib/testing/fake-native";
import { setupReactRoot } from "../test/react-root";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));
vi.mock("../models/catalog", async (original) => ({
  ...(await original<typeof import("../models/catalog")>()),
  AUTOCOMPLETE_DEFAULT_MODELS: { anthropic: "claude-haiku-4-5", openrouter: "anthropic/claude-haiku-4.5", "openai-compatible": "" },
}));

const { InlineCompletionSettings } = await import("./sections/InlineCompletionSettings");
const { prefsStore, notifyAiKeysChanged } = await import("../lib/prefs");

const dom = setupReactRoot();
const vault = new Map<string, string>();
const hint = () => dom.container.querySelector('[data-testid="autocomplete-connect"]') as HTMLButtonElement | null;
const modelField = () => dom.container.querySelector('[data-testid="autocomplete-model"]') as HTMLInputElement;

async function show(prefs: Record<string, unknown>) {
  await act(async () => prefsStore.setState({ autocompleteEnabled: true, autocompleteProvider: "anthropic", autocompleteModelId: "claude-haiku-4-5", ...prefs }));
  await act(async () => dom.root.render(<InlineCompletionSettings />));
  await act(() => settle(20));
}

beforeEach(async () => {
  native.reset();
  vault.clear();
  native.commands.set("secrets_get", (a) => vault.get(a.account as string) ?? null);
  await prefsStore.getState().init();
});

describe("connect a provider", () => {
  it.each([
    ["Anthropic without a key", "anthropic", {}, true],
    ["Anthropic with its key", "anthropic", { "anthropic-api-key": "sk-a" }, false],
    ["OpenRouter with only another provider's key", "openrouter", { "anthropic-api-key": "sk-a" }, true],
    ["Ollama without a key", "ollama", {}, true],
    ["Ollama with its key", "ollama", { "ollama-api-key": "ol" }, false],
  ] as const)("%s: hint shown %s", async (_title, provider, keys, shown) => {
    for (const [account, key] of Object.entries(keys)) vault.set(account, key);
    await show({ autocompleteProvider: provider });
    expect(hint() !== null).toBe(shown);
  });

  it("leads to the Models section, and goes away once a key is stored", async () => {
    await show({});
    const asked: unknown[] = [];
    const onTab = (e: Event) => asked.push((e as CustomEvent).detail);
    window.addEventListener("tavro:set-settings-tab", onTab);
    await act(async () => hint()!.click());
    window.removeEventListener("tavro:set-settings-tab", onTab);
    expect(asked).toEqual(["models"]);
    expect(hint()!.textContent).toBe("Connect a provider in Settings → Models to get suggestions.");

    vault.set("anthropic-api-key", "sk-a");
    await act(async () => {
      await notifyAiKeysChanged();
      await settle(20);
    });
    expect(hint()).toBeNull();
  });

  it("is not shown while suggestions are off", async () => {
    await show({ autocompleteEnabled: false });
    expect(hint()).toBeNull();
  });
});

describe("model field", () => {
  it("shows the provider's default model as its placeholder, else a plain hint", async () => {
    await show({});
    expect(modelField().placeholder).toBe("claude-haiku-4-5");
    await act(async () => prefsStore.setState({ autocompleteProvider: "ollama" }));
    expect(modelField().placeholder).toBe("The model id your provider uses");
  });

  it("commits the trimmed text on blur or Enter, and writes only a change", async () => {
    await show({});
    const field = modelField();
    const type = (text: string) =>
      act(async () => {
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
        setter.call(field, text);
        field.dispatchEvent(new Event("input", { bubbles: true }));
      });
    const writes = () => native.calls.filter(([c, a]) => c === "plugin:store|set" && (a as { key?: string }).key === "autocompleteModelId").length;

    await type("  claude-haiku-4-5 ");
    await act(async () => field.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    await act(() => settle(20));
    expect(writes()).toBe(0);

    await type(" claude-sonnet-4-6 ");
    await act(async () => field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await act(() => settle(20));
    expect(prefsStore.getState().autocompleteModelId).toBe("claude-sonnet-4-6");
    expect(writes()).toBe(1);
    expect(field.value).toBe("claude-sonnet-4-6");
  });
});
