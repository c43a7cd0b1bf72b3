import { beforeEach, describe, expect, it, vi } from "vitest";
import { eachAnswer } from "../lib/testing/cases";
import { sharedNative as fake } from "../lib/testing/fake-native";
import {
  downloadPercent,
  insertTranscript,
  sttCancelRecording,
  sttDeleteModel,
  sttDownloadModel,
  sttModelState,
  sttModelStates,
  sttStartRecording,
  sttStopAndTranscribe,
} from "./voice";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

describe("a transcript joins the composer's text", () => {
  eachAnswer("%j", ([current, transcript]: [string, string]) => insertTranscript(current, transcript), [
    [["Fix this  ", " hello "], "Fix this hello"],
    [["", " hello "], "hello"],
    [[" \n\t", "hello"], "hello"],
    [["Fix this\n", "hello"], "Fix this hello"],
    [["  indented", "hello"], "  indented hello"],
    [["Fix this  ", "  \n"], "Fix this  "],
    [["", ""], ""],
  ]);
});

describe("download progress", () => {
  eachAnswer("%j is %s%", downloadPercent, [
    [{ downloaded: 524_288, total: 1_048_576 }, 50],
    [{ downloaded: 1, total: 200 }, 1],
    [{ downloaded: 1, total: 3 }, 33],
    [{ downloaded: 2, total: 3 }, 67],
    [{ downloaded: 1_048_576, total: 1_048_576 }, 100],
    [{ downloaded: 524_288, total: null }, 0],
    [{ downloaded: 524_288, total: 0 }, 0],
  ]);
});

describe("the speech command wrappers", () => {
  beforeEach(() => fake.reset());

  it.each([
    [() => sttModelState("base"), "stt_model_state", { model: "base" }],
    [() => sttModelStates(), "stt_model_states", {}],
    [() => sttDownloadModel("tiny"), "stt_download_model", { model: "tiny" }],
    [() => sttDeleteModel("small"), "stt_delete_model", { model: "small" }],
    [() => sttStartRecording(), "stt_start_recording", {}],
    [() => sttStopAndTranscribe("base", "ja"), "stt_stop_and_transcribe", { model: "base", language: "ja" }],
    [() => sttStopAndTranscribe("base"), "stt_stop_and_transcribe", { model: "base", language: null }],
    [() => sttCancelRecording(), "stt_cancel_recording", {}],
  ])("%#: %s with its keys", async (call, command, args) => {
    fake.commands.set(command, () => null);
    await call();
    expect(fake.calls).toEqual([[command, args]]);
  });
});
