import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { prefsStore } from "../../lib/prefs";
import { settle, sharedNative as fake } from "../../lib/testing/fake-native";
import { setupReactRoot } from "../../test/react-root";
import { useChatStore } from "../chat-store";
import { AI_MODELS } from "../providers/catalog";
import { ApiModelMenu } from "./ComposerFooter";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

const PREFS = "tavro-settings.json";

describe("the composer's model picker", () => {
  const dom = setupReactRoot();

  beforeEach(async () => {
    fake.reset();
    await prefsStore.getState().init();
    prefsStore.setState({
      hydrated: true,
      favoriteModelIds: [],
      recentModelIds: ["claude-haiku-4-5", "claude-opus-4-8", "ollama-local", "openrouter-custom", "claude-opus-4-7"],
      customEndpoints: [{ id: "1a2b3c4d", name: "Box", baseURL: "http://127.0.0.1:8000/v1", modelId: "qwen3", contextLimit: 64000 }],
    });
    useChatStore.setState({ selectedModelId: "claude-sonnet-4-6", claudeCodeAvailable: false });
  });

  const open = async () => {
    act(() => dom.root.render(<ApiModelMenu />));
    await act(settle);
    await act(async () => {
      document.querySelector('[data-testid="model-picker"]')!.dispatchEvent(
        new PointerEvent("pointerdown", { bubbles: true, cancelable: true, button: 0, pointerId: 1, pointerType: "mouse" }),
      );
      await settle();
    });
  };
  const options = () => [...document.querySelectorAll<HTMLElement>('[data-testid^="model-option-"]')];

  it("offers the catalogue with its texts, then each custom endpoint", async () => {
    await open();
    expect(document.querySelector('[data-testid="model-picker"]')?.textContent).toBe("Claude Sonnet 4.6");
    expect(options().map((o) => o.dataset.testid!.slice("model-option-".length))).toEqual([...AI_MODELS.map((m) => m.id), "compat-1a2b3c4d"]);
    const opus = options()[0]!;
    expect(opus.textContent).toContain("Claude Opus 4.8");
    expect(opus.textContent).toContain("Best");
    expect(opus.textContent).toContain("long-horizon agentic coding");
    expect(options().at(-1)!.textContent).toContain("qwen3");
    expect(options().at(-1)!.textContent).toContain("Box");
  });

  it("choosing a model puts it first among five recent ones and makes it the default", async () => {
    await open();
    await act(async () => {
      options().find((o) => o.dataset.testid === "model-option-claude-opus-4-6")!.click();
      await settle();
    });
    expect(useChatStore.getState().selectedModelId).toBe("claude-opus-4-6");
    expect(fake.disk(PREFS).recentModelIds).toEqual(["claude-opus-4-6", "claude-haiku-4-5", "claude-opus-4-8", "ollama-local", "openrouter-custom"]);
    expect(fake.disk(PREFS).defaultModelId).toBe("claude-opus-4-6");
  });

  it("the star marks a favourite without choosing it, and a second press takes it back", async () => {
    await open();
    const star = () => document.querySelector<HTMLElement>('[data-testid="model-favorite-ollama-local"]')!;
    await act(async () => {
      star().click();
      await settle();
    });
    expect(fake.disk(PREFS).favoriteModelIds).toEqual(["ollama-local"]);
    expect(useChatStore.getState().selectedModelId).toBe("claude-sonnet-4-6");
    // Favourites are listed first as well.
    expect(options()[0]!.dataset.testid).toBe("model-option-ollama-local");
    await act(async () => {
      star().click();
      await settle();
    });
    expect(fake.disk(PREFS).favoriteModelIds).toEqual([]);
  });
});
