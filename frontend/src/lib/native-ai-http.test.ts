import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Channel } from "../ipc";
import { type AiHttpStreamEvent, nativeAiHttp } from "./native-ai-http";
import { sharedNative as fake } from "./testing/fake-native";

vi.mock("../ipc", () => import("./testing/mock-ipc"));

beforeEach(() => {
  fake.calls.length = 0;
});

// A channel as the wrappers pass it on: only its identity matters here.
const channel = { id: 5 } as unknown as Channel<AiHttpStreamEvent>;

describe("model proxy wrappers", () => {
  it.each<[string, () => Promise<unknown>, string, Array<[string, unknown]>]>([
    [
      "a stream with only url, method and body",
      () => nativeAiHttp.stream({ url: "http://127.0.0.1:11434/v1/chat/completions", method: "POST", body: [123, 125] }, channel),
      "ai_http_stream",
      [
        ["url", "http://127.0.0.1:11434/v1/chat/completions"],
        ["method", "POST"],
        ["headers", null],
        ["body", [123, 125]],
        ["allowPrivateNetwork", null],
        ["onEvent", channel],
      ],
    ],
    ["cancel", () => nativeAiHttp.streamCancel(channel), "ai_http_stream_cancel", [["onEvent", channel]]],
    ["ping", () => nativeAiHttp.ping("http://localhost:1234/v1"), "lm_ping", [["baseUrl", "http://localhost:1234/v1"]]],
  ])("%s", async (_label, call, name, args) => {
    await call().catch(() => undefined);
    const last = fake.calls.at(-1);
    expect(last?.[0]).toBe(name);
    expect(Object.entries(last?.[1] ?? {})).toEqual(args);
  });
});
