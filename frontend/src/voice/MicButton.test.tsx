import { act } from "react";
import { createRoot } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { initialAgentMeta, useChatStore } from "../ai/chat-store";
import { composerTestDeps, mountComposer } from "../ai/composer/testing/test-mount";
import { NULL_LIVE_BRIDGE } from "../ai/live-bridge";
import { DESIGN_PRESET, useSnippetsStore } from "../ai/snippets";
import { prefsStore } from "../lib/prefs";
import { settle, sharedNative as fake } from "../lib/testing/fake-native";
import { toasts } from "../lib/testing/mock-sonner";
import { setupReactRoot } from "../test/react-root";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));
vi.mock("sonner", () => import("../lib/testing/mock-sonner"));

const dom = setupReactRoot();
const deps = composerTestDeps();

/** A native answer the test gives later. */
function pending<T>() {
  let resolve: (value: T) => void = () => {};
  let reject: (error: string) => void = () => {};
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

let installed: boolean;
let recording: boolean;
let transcript: () => string | Promise<string>;

beforeEach(async () => {
  fake.reset();
  toasts.length = 0;
  installed = true;
  recording = false;
  transcript = () => "";
  fake.commands.set("skills_list", () => []);
  fake.commands.set("stt_model_state", () => ({ installed, downloading: false, sizeBytes: installed ? 1 : null }));
  fake.commands.set("stt_start_recording", () => {
    if (recording) throw "already recording";
    recording = true;
    return null;
  });
  fake.commands.set("stt_stop_and_transcribe", () => {
    recording = false;
    return transcript();
  });
  fake.commands.set("stt_cancel_recording", () => {
    recording = false;
    return null;
  });
  useSnippetsStore.setState({ snippets: [DESIGN_PRESET], hydrated: true });
  useChatStore.setState({ activeSessionId: "s-1", agentMeta: initialAgentMeta(), live: NULL_LIVE_BRIDGE });
  await prefsStore.getState().init();
  prefsStore.setState({ hydrated: true, voiceInputEnabled: true, voiceModel: "small", uiLanguage: "en" });
});

async function mount() {
  await mountComposer(dom, deps);
  await act(settle);
}

const input = () => dom.container.querySelector<HTMLTextAreaElement>('[data-testid="ai-composer-input"]')!;
const mic = () => dom.container.querySelector<HTMLButtonElement>('[data-testid="ai-voice"]');
const sttCalls = () => fake.calls.filter(([cmd]) => cmd.startsWith("stt_"));

async function type(text: string) {
  await act(async () => {
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
    setter.call(input(), text);
    input().dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function press() {
  await act(async () => {
    mic()!.click();
    await settle();
  });
}

describe("the composer's microphone", () => {
  it("exists only while voice input is on, before the attach and send buttons", async () => {
    prefsStore.setState({ voiceInputEnabled: false });
    await mount();
    expect(mic()).toBeNull();
    await act(async () => prefsStore.setState({ voiceInputEnabled: true }));
    const labels = [...dom.container.querySelectorAll("button")].map((b) => b.getAttribute("data-testid") ?? b.getAttribute("aria-label"));
    expect(labels.slice(labels.indexOf("ai-voice"))).toEqual(["ai-voice", "Attach file or image", "ai-send"]);
    expect(mic()!.title).toBe("Speak your message");
    expect(sttCalls()).toEqual([]);
  });

  it("with the model missing says so and leaves the microphone alone", async () => {
    installed = false;
    await mount();
    await press();
    expect(sttCalls()).toEqual([["stt_model_state", { model: "small" }]]);
    expect(toasts).toEqual([{ kind: "error", title: "Voice model not ready", description: "Turn on voice input in Settings, Models to download it." }]);
    expect(mic()!.dataset.phase).toBe("idle");
  });

  it.each([
    ["Fix this  ", " hello ", "Fix this hello"],
    ["", " hello ", "hello"],
    ["Fix this  ", " \n ", "Fix this  "],
  ])("records, then transcribes into %j: %j gives %j", async (text, heard, expected) => {
    await mount();
    await type(text);
    await press();
    expect(mic()!.dataset.phase).toBe("recording");
    expect(mic()!.title).toBe("Stop and transcribe");

    const answer = pending<string>();
    transcript = () => answer.promise;
    await act(async () => prefsStore.setState({ uiLanguage: "ja" }));
    await press();
    expect(mic()!.dataset.phase).toBe("transcribing");
    expect(mic()!.disabled).toBe(true);
    await act(async () => {
      answer.resolve(heard);
      await settle();
    });
    expect(input().value).toBe(expected);
    expect(mic()!.dataset.phase).toBe("idle");
    expect(sttCalls().at(-1)).toEqual(["stt_stop_and_transcribe", { model: "small", language: "ja" }]);
    expect(toasts).toEqual([]);
  });

  it("a microphone that does not start gives its error and stays idle", async () => {
    recording = true;
    await mount();
    await press();
    expect(toasts).toEqual([{ kind: "error", title: "Couldn't start the microphone", description: "already recording" }]);
    expect(mic()!.dataset.phase).toBe("idle");
  });

  it("a failed transcription leaves the text, says why, ends the recording and goes back to idle", async () => {
    await mount();
    await type("keep me");
    await press();
    transcript = () => {
      // A model removed during the recording: the stop is refused before it stops anything.
      recording = true;
      throw "model 'small' is not installed — download it first";
    };
    await press();
    expect(toasts).toEqual([
      { kind: "error", title: "Couldn't transcribe the recording", description: "model 'small' is not installed — download it first" },
    ]);
    expect(input().value).toBe("keep me");
    expect(mic()!.dataset.phase).toBe("idle");
    expect(recording).toBe(false);
  });

  it("is disabled while a chat turn runs", async () => {
    await mount();
    await act(async () => useChatStore.getState().patchAgentMeta({ status: "streaming" }));
    expect(mic()!.disabled).toBe(true);
  });

  describe("going away", () => {
    it.each([
      [
        "the dock closes",
        () => {
          dom.root.unmount();
          dom.root = createRoot(dom.container);
        },
      ],
      ["voice input is turned off", () => prefsStore.setState({ voiceInputEnabled: false })],
    ])("when %s while recording ends the recording", async (_, go) => {
      await mount();
      await press();
      expect(recording).toBe(true);
      await act(async () => {
        go();
        await settle();
      });
      expect(sttCalls().at(-1)).toEqual(["stt_cancel_recording", {}]);
      expect(recording).toBe(false);
    });

    it("while the microphone opens ends the recording once it answers", async () => {
      const started = pending<null>();
      fake.commands.set("stt_start_recording", () => {
        recording = true;
        return started.promise;
      });
      await mount();
      await press();
      act(() => dom.root.unmount());
      await act(async () => {
        started.resolve(null);
        await settle();
      });
      expect(recording).toBe(false);
      dom.root = createRoot(dom.container);
    });

    it("while idle touches nothing", async () => {
      await mount();
      act(() => dom.root.unmount());
      await act(settle);
      expect(sttCalls()).toEqual([]);
      dom.root = createRoot(dom.container);
    });
  });
});
