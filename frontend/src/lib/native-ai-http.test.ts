import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Channel } from "../ipc";
import { native } from "./native";
import type { AiHttpStreamMessage } from "./native-ai-http";
import { sharedNative as fake } from "./testing/fake-native";

vi.mock("../ipc", () => import("./testing/mock-ipc"));

beforeEach(() => {
  fake.calls.length = 0;
  fake.commands.clear();
});

// A channel as the wrappers pass it on: only its identity matters here.
const channel = { id: 5 } as unknown as Channel<AiHttpStreamMessage>;

describe("model proxy wrappers", () => {
  it.each<[string, () => Promise<unknown>, string, Array<[string, unknown]>]>([
    [
      "a stream with only url, method and body",
      () => native.aiHttpStream({ url: "http://127.0.0.1:11434/v1/chat/completions", method: "POST", body: [123, 125], onEvent: channel }),
      "ai_http_stream",
      [
        ["url", "http://127.0.0.1:11434/v1/chat/completions"],
        ["method", "POST"],
        ["body", [123, 125]],
        ["onEvent", channel],
      ],
    ],
    ["cancel", () => native.aiHttpStreamCancel({ onEvent: channel }), "ai_http_stream_cancel", [["onEvent", channel]]],
    ["ack", () => native.aiHttpStreamAck({ onEvent: channel, bytes: 4096 }), "ai_http_stream_ack", [["onEvent", channel], ["bytes", 4096]]],
    ["ping", () => native.lmPing({ baseUrl: "http://localhost:1234/v1" }), "lm_ping", [["baseUrl", "http://localhost:1234/v1"]]],
  ])("%s", async (_label, call, name, args) => {
    await call().catch(() => undefined);
    const last = fake.calls.at(-1);
    expect(last?.[0]).toBe(name);
    expect(Object.entries(last?.[1] ?? {})).toEqual(args);
  });
});

describe("one request with the whole answer", () => {
  it("sends the web preview's probe without the private-network opt-in and decodes the Base64 body", async () => {
    const every = Uint8Array.from({ length: 256 }, (_, i) => i);
    fake.commands.set("ai_http_request", () => ({
      status: 200,
      headers: { "x-frame-options": "DENY" },
      body: btoa(String.fromCharCode(...every)),
    }));
    const reply = await native.httpFetchHeaders("https://example.test", "HEAD");
    expect(reply).toEqual({ status: 200, headers: { "x-frame-options": "DENY" }, body: every });
    expect(Object.entries(fake.calls.at(-1)?.[1] ?? {})).toEqual([
      ["url", "https://example.test"],
      ["method", "HEAD"],
      ["requestId", null],
    ]);
  });

  it("cancels its own request on the native side when the signal aborts", async () => {
    let settle: (error: string) => void = () => {};
    fake.commands.set("ai_http_request", () => new Promise((_resolve, reject) => (settle = reject)));
    fake.commands.set("ai_http_request_cancel", () => {
      settle("request cancelled");
      return null;
    });
    const abort = new AbortController();
    const pending = native.httpFetchHeaders("https://example.test", "GET", abort.signal);
    await vi.waitFor(() => expect(fake.calls.at(-1)?.[0]).toBe("ai_http_request"));
    const id = fake.calls.at(-1)?.[1].requestId;
    expect(typeof id).toBe("number");
    abort.abort();
    await expect(pending).rejects.toBe("request cancelled");
    expect(fake.calls.at(-1)).toEqual(["ai_http_request_cancel", { requestId: id }]);

    // Each request has its own number; a settled one is never cancelled.
    fake.commands.set("ai_http_request", () => ({ status: 204, headers: {}, body: "" }));
    const later = new AbortController();
    await native.httpFetchHeaders("https://example.test", "GET", later.signal);
    expect(fake.calls.at(-1)?.[1].requestId).not.toBe(id);
    later.abort();
    expect(fake.calls.filter(([name]) => name === "ai_http_request_cancel")).toHaveLength(1);
  });
});
