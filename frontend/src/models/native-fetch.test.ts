import { beforeEach, describe, expect, it, vi } from "vitest";
import { settle, sharedNative as fake } from "../lib/testing/fake-native";
import { nativeStreamFetch } from "./native-fetch";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

// The native side of one stream: the test sends its events when it chooses.
interface FakeStream {
  args: Record<string, unknown>;
  send(message: unknown): boolean;
  finish(error?: string): void;
}

let streams: FakeStream[] = [];

beforeEach(() => {
  fake.reset();
  streams = [];
  fake.commands.set("ai_http_stream", (args) => {
    return new Promise((resolve, reject) => {
      streams.push({
        args,
        send: (message) => fake.send(args.onEvent, message),
        finish: (error) => (error === undefined ? resolve(null) : reject(error)),
      });
    });
  });
  fake.commands.set("ai_http_stream_cancel", () => null);
  fake.commands.set("ai_http_stream_ack", () => null);
});

async function started(): Promise<FakeStream> {
  await vi.waitFor(() => expect(streams).toHaveLength(1));
  return streams[0]!;
}

const bytes = (text: string) => new TextEncoder().encode(text);
const callsOf = (name: string) => fake.calls.filter(([n]) => n === name).map(([, args]) => args);
const acked = () => callsOf("ai_http_stream_ack").reduce((sum, a) => sum + Number(a.bytes), 0);

describe("nativeStreamFetch", () => {
  it.each<[string, RequestInit | undefined, Record<string, unknown>]>([
    ["a bare GET", undefined, { method: "GET", headers: null, body: null }],
    [
      "a POST with text and a Headers object",
      { method: "post", headers: new Headers({ "content-type": "application/json" }), body: "{}" },
      { method: "POST", headers: { "content-type": "application/json" }, body: [123, 125] },
    ],
    ["pairs and a typed view over part of a buffer", { method: "PUT", headers: [["X-A", "1"]], body: new Uint8Array([9, 1, 2, 9]).subarray(1, 3) }, { method: "PUT", headers: { "X-A": "1" }, body: [1, 2] }],
    ["an ArrayBuffer", { method: "POST", headers: { "X-B": "2" }, body: new Uint8Array([7]).buffer }, { method: "POST", headers: { "X-B": "2" }, body: [7] }],
    ["a Blob", { method: "POST", body: new Blob(["hi"]) }, { method: "POST", headers: null, body: [104, 105] }],
  ])("sends %s over the proxy with private networks allowed", async (_label, init, expected) => {
    const pending = nativeStreamFetch("http://127.0.0.1:11434/v1/chat/completions", init);
    const stream = await started();
    expect(stream.args).toMatchObject({ url: "http://127.0.0.1:11434/v1/chat/completions", allowPrivateNetwork: true, ...expected });
    stream.send({ kind: "headers", status: 200, headers: {} });
    stream.send({ kind: "end" });
    await expect((await pending).text()).resolves.toBe("");
  });

  it("answers with the head, then the body's pieces in order, then the end", async () => {
    const pending = nativeStreamFetch(new URL("http://localhost:1234/v1/models"));
    const stream = await started();
    stream.send({ kind: "headers", status: 200, headers: { "content-type": "text/event-stream" } });
    const response = await pending;
    expect(response.status).toBe(200);
    expect(response.headers.get("content-type")).toBe("text/event-stream");
    stream.send(bytes("data: 1\n\n"));
    stream.send(bytes("data: [DONE]\n\n"));
    stream.send({ kind: "end" });
    stream.finish();
    await expect(response.text()).resolves.toBe("data: 1\n\ndata: [DONE]\n\n");
  });

  it("a 401 still answers, and the error body can be read", async () => {
    const pending = nativeStreamFetch("http://127.0.0.1:1/v1/chat/completions", { method: "POST", body: "{}" });
    const stream = await started();
    stream.send({ kind: "headers", status: 401, headers: { "content-type": "application/json" } });
    stream.send(bytes('{"error":"bad key"}'));
    stream.send({ kind: "end" });
    const response = await pending;
    expect(response.status).toBe(401);
    await expect(response.json()).resolves.toEqual({ error: "bad key" });
  });

  it.each([
    ["an error event", (s: FakeStream) => (s.send({ kind: "error", message: "error sending request for url (http://127.0.0.1:1/)" }), s.finish("error sending request for url (http://127.0.0.1:1/)"))],
    ["the call's own rejection, with no event", (s: FakeStream) => s.finish("error sending request for url (http://127.0.0.1:1/)")],
  ])("a failure before the head rejects with its text: %s", async (_label, fail) => {
    const pending = nativeStreamFetch("http://127.0.0.1:1/");
    fail(await started());
    await expect(pending).rejects.toThrow("error sending request for url (http://127.0.0.1:1/)");
  });

  it("a failure after the head errors the body with its text", async () => {
    const pending = nativeStreamFetch("http://127.0.0.1:1/");
    const stream = await started();
    stream.send({ kind: "headers", status: 200, headers: {} });
    const response = await pending;
    stream.send(bytes("data: partial"));
    stream.send({ kind: "error", message: "error decoding response body" });
    // The call's own rejection comes after the head: it does not change the answer.
    stream.finish("error decoding response body");
    const reader = response.body!.getReader();
    await expect(reader.read()).resolves.toEqual({ done: false, value: bytes("data: partial") });
    await expect(reader.read()).rejects.toThrow("error decoding response body");
  });

  it("an abort before the head rejects with an AbortError and cancels the native stream", async () => {
    const abort = new AbortController();
    const pending = nativeStreamFetch("http://127.0.0.1:1/", { signal: abort.signal });
    const stream = await started();
    abort.abort();
    await expect(pending).rejects.toMatchObject({ name: "AbortError", message: "Request aborted" });
    expect(callsOf("ai_http_stream_cancel")).toEqual([{ onEvent: stream.args.onEvent }]);
    // Whatever still arrives is ignored.
    stream.send({ kind: "headers", status: 200, headers: {} });
    await settle();
  });

  it("an already aborted signal rejects at once and starts nothing", async () => {
    const abort = new AbortController();
    abort.abort();
    await expect(nativeStreamFetch("http://127.0.0.1:1/", { signal: abort.signal })).rejects.toMatchObject({ name: "AbortError" });
    await settle();
    expect(streams).toHaveLength(0);
  });

  it("an abort after the head errors the body and cancels; so does cancelling the body", async () => {
    const abort = new AbortController();
    const pending = nativeStreamFetch("http://127.0.0.1:1/", { signal: abort.signal });
    const first = await started();
    first.send({ kind: "headers", status: 200, headers: {} });
    const response = await pending;
    abort.abort();
    await expect(response.text()).rejects.toMatchObject({ name: "AbortError" });
    expect(callsOf("ai_http_stream_cancel")).toEqual([{ onEvent: first.args.onEvent }]);

    streams = [];
    const second = nativeStreamFetch("http://127.0.0.1:1/");
    const stream = await started();
    stream.send({ kind: "headers", status: 200, headers: {} });
    await (await second).body!.cancel();
    expect(callsOf("ai_http_stream_cancel")).toHaveLength(2);
    expect(callsOf("ai_http_stream_cancel")[1]).toEqual({ onEvent: stream.args.onEvent });
  });

  it("grants credit only as the body is read, every byte in the end", async () => {
    const pending = nativeStreamFetch("http://127.0.0.1:1/");
    const stream = await started();
    stream.send({ kind: "headers", status: 200, headers: {} });
    const response = await pending;
    const pieces = [bytes("a".repeat(10_000)), bytes("b".repeat(10_000)), bytes("c".repeat(5))];
    for (const piece of pieces) stream.send(piece);
    stream.send({ kind: "end" });
    await settle();
    // Nothing read, nothing granted, though the pieces are here.
    expect(acked()).toBe(0);

    const reader = response.body!.getReader();
    await reader.read();
    await settle();
    await vi.waitFor(() => expect(acked()).toBe(10_000));
    let total = 10_000;
    for (;;) {
      const next = await reader.read();
      if (next.done) break;
      total += next.value.byteLength;
    }
    expect(total).toBe(20_005);
    await vi.waitFor(() => expect(acked()).toBe(20_005));
    for (const args of callsOf("ai_http_stream_ack")) expect(args.onEvent).toBe(stream.args.onEvent);
  });
});
