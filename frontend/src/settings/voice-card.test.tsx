import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { prefsStore } from "../lib/prefs";
import { settle, sharedNative as fake } from "../lib/testing/fake-native";
import { toasts } from "../lib/testing/mock-sonner";
import { setupReactRoot } from "../test/react-root";
import { VoiceCard } from "./sections/VoiceCard";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));
vi.mock("sonner", () => import("../lib/testing/mock-sonner"));

const PREFS = "tavro-settings.json";
const PROGRESS = "tavro:stt-download-progress";

/** The models on the fake disk. */
let onDisk: Set<string>;
/** The answer of the next download, settled by the test. */
let downloadDone: { resolve(): void; reject(error: string): void };

describe("the voice typing card", () => {
  const dom = setupReactRoot();

  beforeEach(async () => {
    fake.reset();
    toasts.length = 0;
    onDisk = new Set(["tiny"]);
    fake.commands.set("stt_model_states", () =>
      ["tiny", "base", "small"].map((model) => ({ model, installed: onDisk.has(model), downloading: false, sizeBytes: onDisk.has(model) ? 77_691_713 : null })),
    );
    fake.commands.set(
      "stt_download_model",
      (args) =>
        new Promise((resolve, reject) => {
          downloadDone = {
            resolve: () => {
              onDisk.add(args.model as string);
              resolve(null);
            },
            reject,
          };
        }),
    );
    fake.commands.set("stt_delete_model", (args) => {
      onDisk.delete(args.model as string);
      return null;
    });
    await prefsStore.getState().init();
    prefsStore.setState({ hydrated: true, voiceInputEnabled: true, voiceModel: "base", uiLanguage: "en" });
  });

  const render = async () => {
    await act(async () => dom.root.render(<VoiceCard />));
    await act(settle);
  };
  const byTestId = (id: string) => document.querySelector<HTMLElement>(`[data-testid="${id}"]`);
  const click = async (id: string) => {
    await act(async () => {
      byTestId(id)!.click();
      await settle();
    });
  };
  const loads = () => fake.calls.filter(([cmd]) => cmd === "stt_model_states").length;
  const openMenu = async () => {
    await act(async () => {
      byTestId("voice-model-button")!.dispatchEvent(
        new PointerEvent("pointerdown", { bubbles: true, cancelable: true, button: 0, pointerId: 1, pointerType: "mouse" }),
      );
      await settle();
    });
  };
  const progress = async (payload: { model: string; downloaded: number; total: number | null }) => {
    await act(async () => {
      fake.deliver(PROGRESS, payload);
      await settle();
    });
  };

  it("shows its row only while on, and reads the models again when turned on", async () => {
    prefsStore.setState({ voiceInputEnabled: false });
    await render();
    expect(byTestId("voice-card")!.textContent).toContain("Voice typing");
    expect(byTestId("voice-card")!.textContent).toContain("Talk instead of type. Runs on your device, nothing sent out.");
    expect(byTestId("voice-model-button")).toBeNull();
    expect(loads()).toBe(1);

    await click("pref-voiceInputEnabled-switch");
    expect(fake.disk(PREFS).voiceInputEnabled).toBe(true);
    expect(loads()).toBe(2);
    expect(byTestId("voice-model-button")!.textContent).toBe("Base (recommended)");
    expect(byTestId("voice-download")!.textContent).toBe("Download");
  });

  it("lists the models with the chosen one, what is on disk, sizes and running downloads; choosing only chooses", async () => {
    await render();
    await click("voice-download");
    await progress({ model: "base", downloaded: 1_000_000, total: 4_000_000 });
    await openMenu();
    const rows = ["tiny", "base", "small"].map((id) => {
      const row = byTestId(`voice-model-${id}`)!;
      return [row.dataset.chosen, row.dataset.installed, byTestId(`voice-model-tag-${id}`)!.textContent];
    });
    expect(rows).toEqual([
      ["false", "true", "Saved"],
      ["true", "false", "25%"],
      ["false", "false", "466 MB"],
    ]);
    expect(byTestId("voice-model-small")!.textContent).toContain("Small (most accurate)");

    await click("voice-model-tiny");
    expect(fake.disk(PREFS).voiceModel).toBe("tiny");
    expect(byTestId("voice-ready")!.textContent).toBe("Ready");
    expect(fake.calls.filter(([cmd]) => cmd === "stt_download_model" || cmd === "stt_delete_model")).toHaveLength(1);
  });

  it("downloads with progress (0% while the size is unknown), then says so and shows Ready", async () => {
    await render();
    await click("voice-download");
    expect(fake.calls.find(([cmd]) => cmd === "stt_download_model")).toEqual(["stt_download_model", { model: "base" }]);
    expect(byTestId("voice-downloading")!.textContent).toBe("Downloading 0%");
    await progress({ model: "base", downloaded: 524_288, total: null });
    expect(byTestId("voice-downloading")!.textContent).toBe("Downloading 0%");
    // Another model's download does not touch this one's text.
    await progress({ model: "small", downloaded: 1, total: 2 });
    expect(byTestId("voice-downloading")!.textContent).toBe("Downloading 0%");

    await act(async () => {
      downloadDone.resolve();
      await settle();
    });
    // The last event may arrive after the answer: the text stays gone.
    await progress({ model: "base", downloaded: 1_048_576, total: 1_048_576 });
    expect(byTestId("voice-downloading")).toBeNull();
    expect(byTestId("voice-ready")!.textContent).toBe("Ready");
    expect(toasts).toEqual([{ kind: "success", title: "Base (recommended) downloaded" }]);
  });

  it("a failed download shows the error and brings the Download button back", async () => {
    await render();
    await click("voice-download");
    await progress({ model: "base", downloaded: 524_288, total: 1_048_576 });
    expect(byTestId("voice-downloading")!.textContent).toBe("Downloading 50%");
    const before = loads();
    await act(async () => {
      downloadDone.reject("download failed: HTTP 404");
      await settle();
    });
    expect(toasts).toEqual([{ kind: "error", title: "download failed: HTTP 404" }]);
    expect(byTestId("voice-downloading")).toBeNull();
    expect(byTestId("voice-download")!.textContent).toBe("Download");
    expect(loads()).toBe(before + 1);
  });

  it("removes the chosen model; a failed removal shows its error", async () => {
    onDisk.add("base");
    await render();
    await click("voice-remove");
    expect(fake.calls.find(([cmd]) => cmd === "stt_delete_model")).toEqual(["stt_delete_model", { model: "base" }]);
    expect(toasts).toEqual([{ kind: "success", title: "Base (recommended) removed" }]);
    expect(byTestId("voice-download")).not.toBeNull();

    fake.failing.set("stt_delete_model", "remove model: Permission denied (os error 13)");
    await act(async () => {
      prefsStore.setState({ voiceModel: "tiny" });
      await settle();
    });
    await click("voice-remove");
    expect(toasts.at(-1)).toEqual({ kind: "error", title: "remove model: Permission denied (os error 13)" });
    expect(byTestId("voice-ready")).not.toBeNull();
  });

  it("shows nothing installed when the models cannot be read, and stops listening when it goes", async () => {
    onDisk.add("base");
    fake.failing.set("stt_model_states", "app data dir: no home folder");
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    await render();
    expect(byTestId("voice-download")).not.toBeNull();
    expect(fake.listenerCount(PROGRESS)).toBe(1);
    act(() => dom.root.render(null));
    expect(fake.listenerCount(PROGRESS)).toBe(0);
    expect(logged).toHaveBeenCalled();
    logged.mockRestore();
  });
});
