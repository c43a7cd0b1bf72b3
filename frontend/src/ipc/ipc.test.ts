import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetEventConnection } from "./connection";
import { Channel, emit, emitTo, invoke, listen, once, pageLabel } from "./index";

// ---- stand-ins for the native side ------------------------------------------------------

interface Sent {
  url: string;
  body: unknown;
  headers: Record<string, string>;
}

type Answer = { status: number; body: string };

/** A fetch that records calls to /ipc/<cmd> and answers through `route`. */
function installFetch(route: (cmd: string, sent: Sent) => Answer | Promise<Answer>) {
  const calls: Sent[] = [];
  const fetchMock = vi.fn(async (url: string, init?: RequestInit) => {
    const sent: Sent = { url, body: init?.body, headers: { ...(init?.headers as Record<string, string>) } };
    if (url === "/ipc/stream") return streamResponse();
    calls.push(sent);
    const answer = await route(decodeURIComponent(url.replace(/^\/ipc\//, "")), sent);
    return { status: answer.status, text: async () => answer.body } as Response;
  });
  vi.stubGlobal("fetch", fetchMock);
  return calls;
}

class FakeSocket {
  static all: FakeSocket[] = [];
  binaryType = "blob";
  onmessage: ((ev: { data: unknown }) => void) | null = null;
  onerror: (() => void) | null = null;
  onclose: ((ev: { code: number; reason: string }) => void) | null = null;
  closed = false;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  close() {
    this.closed = true;
  }
  text(message: object) {
    this.onmessage?.({ data: JSON.stringify(message) });
  }
  binary(channel: number, bytes: number[]) {
    const buf = new ArrayBuffer(4 + bytes.length);
    new DataView(buf).setUint32(0, channel, true);
    new Uint8Array(buf, 4).set(bytes);
    this.onmessage?.({ data: buf });
  }
  drop(reason = "") {
    this.onclose?.({ code: 1006, reason });
  }
}

let streamController: ReadableStreamDefaultController<Uint8Array> | null = null;
function streamResponse(): Response {
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      streamController = controller;
    },
  });
  return { status: 200, body } as Response;
}

function frame(kind: "T" | "B", body: Uint8Array): Uint8Array {
  const out = new Uint8Array(5 + body.length);
  out[0] = kind.charCodeAt(0);
  new DataView(out.buffer).setUint32(1, body.length, true);
  out.set(body, 5);
  return out;
}

const hello = { type: "hello", connection: "conn-7", label: "main" };
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function socket(): FakeSocket {
  const s = FakeSocket.all.at(-1);
  if (!s) throw new Error("no socket opened");
  return s;
}

beforeEach(() => {
  FakeSocket.all = [];
  streamController = null;
  vi.stubGlobal("WebSocket", FakeSocket);
  vi.stubGlobal("location", { protocol: "http:", host: "127.0.0.1:4321", pathname: "/index.html" });
});

afterEach(() => {
  resetEventConnection();
  vi.unstubAllGlobals();
});

// ---- invoke -------------------------------------------------------------------------------

describe("invoke", () => {
  it("posts JSON arguments to the URL-encoded command and resolves with the parsed answer", async () => {
    const calls = installFetch(() => ({ status: 200, body: '{"files":["a","b"],"truncated":false}' }));
    const answer = await invoke<{ files: string[] }>("plugin:event|emit", { path: "/tmp/ä b", n: 3 });
    expect(answer).toEqual({ files: ["a", "b"], truncated: false });
    expect(calls).toHaveLength(1);
    expect(calls[0]?.url).toBe("/ipc/plugin%3Aevent%7Cemit");
    expect(calls[0]?.headers["Content-Type"]).toBe("application/json");
    expect(JSON.parse(calls[0]?.body as string)).toEqual({ path: "/tmp/ä b", n: 3 });
  });

  it("sends an empty object when there are no arguments, and resolves null answers", async () => {
    const calls = installFetch(() => ({ status: 200, body: "null" }));
    await expect(invoke("get_launch_dir")).resolves.toBeNull();
    expect(calls[0]?.body).toBe("{}");
  });

  it("sends raw bytes as octet-stream, with the extra headers", async () => {
    const calls = installFetch(() => ({ status: 200, body: "null" }));
    const bytes = new Uint8Array([0, 1, 2, 255]);
    await invoke("pty_write", bytes, { headers: { "x-pty-id": "12" } });
    const buffer = new Uint8Array([9, 8]).buffer;
    await invoke("pty_write", buffer, { headers: { "x-pty-id": "13" } });
    expect(calls[0]?.headers).toEqual({ "Content-Type": "application/octet-stream", "x-pty-id": "12" });
    expect(calls[0]?.body).toBe(bytes);
    expect(calls[1]?.headers["x-pty-id"]).toBe("13");
    expect(calls[1]?.body).toBe(buffer);
  });

  it.each([
    { answer: { status: 400, body: '"Command nope not found"' }, error: "Command nope not found" },
    { answer: { status: 400, body: '"missing required key path"' }, error: "missing required key path" },
    { answer: { status: 403, body: "forbidden" }, error: "forbidden" },
    { answer: { status: 500, body: "" }, error: "HTTP 500" },
  ])("rejects with the error text of a $answer.status answer", async ({ answer, error }) => {
    installFetch(() => answer);
    await expect(invoke("nope")).rejects.toBe(error);
  });

  it("rejects with a text when the request itself fails", async () => {
    installFetch(() => {
      throw new TypeError("Failed to fetch");
    });
    await expect(invoke("fs_stat")).rejects.toBe("Command fs_stat failed: Failed to fetch");
  });

  it("waits for the connection's hello before a call that passes a channel, then names the connection", async () => {
    const calls = installFetch(() => ({ status: 200, body: "1" }));
    await expect(invoke("plain")).resolves.toBe(1);
    expect(calls[0]?.headers["Tavro-Connection"]).toBeUndefined();
    expect(FakeSocket.all).toHaveLength(0); // plain calls do not open the connection

    const onData = new Channel<string>();
    const pending = invoke("pty_open", { cols: 80, rows: 24, onData });
    await flush();
    expect(socket().url).toBe("ws://127.0.0.1:4321/ipc/socket?label=main");
    expect(calls).toHaveLength(1); // held until the hello
    socket().text(hello);
    await expect(pending).resolves.toBe(1);
    expect(calls[1]?.headers["Tavro-Connection"]).toBe("conn-7");
    expect(JSON.parse(calls[1]?.body as string)).toEqual({ cols: 80, rows: 24, onData: `__TAVRO_CHANNEL__:${onData.id}` });

    // Once the connection is up, every call names it.
    await invoke("plain");
    expect(calls[2]?.headers["Tavro-Connection"]).toBe("conn-7");
  });

  it("finds channels nested in arrays and objects", async () => {
    const calls = installFetch(() => ({ status: 200, body: "null" }));
    const ch = new Channel();
    const pending = invoke("x", { opts: { list: [1, { ch }] } });
    await flush();
    socket().text(hello);
    await pending;
    expect(calls[0]?.headers["Tavro-Connection"]).toBe("conn-7");
  });

  it("rejects a pending channel call when the connection is lost, and later channel calls at once", async () => {
    installFetch(() => new Promise<Answer>(() => {})); // the command never answers
    const pending = invoke("claude_chat_send", { onEvent: new Channel() });
    await flush();
    socket().text(hello);
    await flush();
    socket().drop("server going away");
    await expect(pending).rejects.toBe("Event connection to the native side lost: socket closed: server going away");
    await expect(invoke("pty_open", { onData: new Channel() })).rejects.toMatch(/^Event connection to the native side lost/);
  });

  it("rejects a channel call when the connection closes before its hello", async () => {
    installFetch(() => ({ status: 200, body: "null" }));
    const pending = invoke("pty_open", { onData: new Channel() });
    await flush();
    socket().drop();
    await expect(pending).rejects.toBe("Event connection to the native side lost: socket closed (code 1006)");
  });
});

// ---- channels -----------------------------------------------------------------------------

describe("Channel", () => {
  it("delivers JSON and binary messages in order, each to its own channel", async () => {
    installFetch(() => ({ status: 200, body: "null" }));
    const a = new Channel<unknown>();
    const b = new Channel<unknown>();
    const gotA: unknown[] = [];
    const gotB: unknown[] = [];
    a.onmessage = (m) => gotA.push(m);
    b.onmessage = (m) => gotB.push(m);
    const pending = invoke("x", { a, b });
    await flush();
    const s = socket();
    s.text(hello);
    s.text({ type: "channel", id: a.id, data: { seq: 1 } });
    s.binary(a.id, [104, 105]);
    s.text({ type: "channel", id: b.id, data: "other" });
    s.text({ type: "channel", id: a.id, data: { seq: 3 } });
    s.binary(a.id, []);
    s.binary(999, [1]); // unknown channel: dropped
    await pending;
    expect(gotA).toEqual([{ seq: 1 }, new Uint8Array([104, 105]), { seq: 3 }, new Uint8Array(0)]);
    expect(gotA[1]).toBeInstanceOf(Uint8Array);
    expect(gotB).toEqual(["other"]);
  });

  it("keeps messages that arrive before a handler is set, and drops them after close", async () => {
    installFetch(() => ({ status: 200, body: "null" }));
    const ch = new Channel<number>();
    const pending = invoke("x", { ch });
    await flush();
    socket().text(hello);
    socket().text({ type: "channel", id: ch.id, data: 1 });
    socket().text({ type: "channel", id: ch.id, data: 2 });
    const got: number[] = [];
    ch.onmessage = (m) => got.push(m);
    socket().text({ type: "channel", id: ch.id, data: 3 });
    ch.close();
    socket().text({ type: "channel", id: ch.id, data: 4 });
    await pending;
    expect(got).toEqual([1, 2, 3]);
  });

  it("serialises as its handle and gets a distinct id", () => {
    const a = new Channel();
    const b = new Channel();
    expect(a.id).not.toBe(b.id);
    expect(JSON.stringify({ a })).toBe(`{"a":"__TAVRO_CHANNEL__:${a.id}"}`);
  });
});

// ---- events -------------------------------------------------------------------------------

describe("events", () => {
  it("resolves listen once connected and calls handlers by event name", async () => {
    const got: unknown[] = [];
    const listening = listen<{ paths: string[] }>("fs:changed", (e) => got.push(e.payload));
    await flush();
    socket().text(hello);
    const unlisten = await listening;
    socket().text({ type: "event", event: "fs:changed", payload: { paths: ["/a"] } });
    socket().text({ type: "event", event: "fs:file-written", payload: { path: "/b" } });
    socket().text({ type: "event", event: "fs:changed", payload: { paths: ["/c"] } });
    unlisten();
    socket().text({ type: "event", event: "fs:changed", payload: { paths: ["/d"] } });
    expect(got).toEqual([{ paths: ["/a"] }, { paths: ["/c"] }]);
    expect(FakeSocket.all).toHaveLength(1); // one shared connection
  });

  it("filters by target: a targeted listener hears broadcasts and its own label only", async () => {
    const any: string[] = [];
    const mainOnly: string[] = [];
    const settingsOnly: string[] = [];
    const ready = Promise.all([
      listen<string>("ping", (e) => any.push(e.payload)),
      listen<string>("ping", (e) => mainOnly.push(e.payload), { target: "main" }),
      listen<string>("ping", (e) => settingsOnly.push(e.payload), { target: "settings" }),
    ]);
    await flush();
    socket().text(hello);
    await ready;
    socket().text({ type: "event", event: "ping", payload: "broadcast" });
    socket().text({ type: "event", event: "ping", payload: "to-main", target: "main" });
    socket().text({ type: "event", event: "ping", payload: "to-settings", target: "settings" });
    expect(any).toEqual(["broadcast", "to-main", "to-settings"]);
    expect(mainOnly).toEqual(["broadcast", "to-main"]);
    expect(settingsOnly).toEqual(["broadcast", "to-settings"]);
  });

  it("once hears a single event", async () => {
    const got: number[] = [];
    const ready = once<number>("tick", (e) => got.push(e.payload));
    await flush();
    socket().text(hello);
    await ready;
    socket().text({ type: "event", event: "tick", payload: 1 });
    socket().text({ type: "event", event: "tick", payload: 2 });
    expect(got).toEqual([1]);
  });

  it("a throwing handler does not stop the others", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const got: number[] = [];
    const ready = Promise.all([
      listen("e", () => {
        throw new Error("boom");
      }),
      listen<number>("e", (e) => got.push(e.payload)),
    ]);
    await flush();
    socket().text(hello);
    await ready;
    socket().text({ type: "event", event: "e", payload: 5 });
    expect(got).toEqual([5]);
  });

  it("listen rejects when the connection cannot be opened", async () => {
    const listening = listen("x", () => {});
    await flush();
    socket().drop("refused");
    await expect(listening).rejects.toBe("Event connection to the native side lost: socket closed: refused");
  });

  it("emit and emitTo go through the event commands", async () => {
    const calls = installFetch(() => ({ status: 200, body: "null" }));
    await emit("tavro://prefs-changed", { key: "theme" });
    await emitTo("settings", "tavro:settings-tab", "general");
    await emit("bare");
    expect(calls.map((c) => [c.url, JSON.parse(c.body as string)])).toEqual([
      ["/ipc/plugin%3Aevent%7Cemit", { event: "tavro://prefs-changed", payload: { key: "theme" } }],
      ["/ipc/plugin%3Aevent%7Cemit_to", { target: "settings", event: "tavro:settings-tab", payload: "general" }],
      ["/ipc/plugin%3Aevent%7Cemit", { event: "bare", payload: null }],
    ]);
  });
});

// ---- the connection's transports ------------------------------------------------------------

describe("event connection", () => {
  it.each([
    ["/index.html", "main"],
    ["/", "main"],
    ["/settings.html", "settings"],
    ["/settings", "settings"],
    ["/settings.html.bak", "main"],
  ])("page %s belongs to window %s", (path, label) => {
    expect(pageLabel(path)).toBe(label);
  });

  it("opens the socket with the settings label and wss on https", async () => {
    vi.stubGlobal("location", { protocol: "https:", host: "localhost:9", pathname: "/settings.html" });
    void listen("x", () => {}).catch(() => {});
    await flush();
    expect(socket().url).toBe("wss://localhost:9/ipc/socket?label=settings");
    expect(socket().binaryType).toBe("arraybuffer");
  });

  it("reads the framed stream on the app's own scheme, messages split across chunks", async () => {
    vi.stubGlobal("location", { protocol: "tavro:", host: "localhost", pathname: "/index.html" });
    const calls = installFetch(() => ({ status: 200, body: "null" }));
    const enc = new TextEncoder();
    const ch = new Channel<unknown>();
    const got: unknown[] = [];
    ch.onmessage = (m) => got.push(m);
    const events: unknown[] = [];
    const listening = listen("fs:changed", (e) => events.push(e.payload));
    const pending = invoke("x", { ch });
    await flush();
    expect(FakeSocket.all).toHaveLength(0);
    const controller = streamController;
    if (!controller) throw new Error("stream not requested");

    const binaryBody = new Uint8Array(4 + 3);
    new DataView(binaryBody.buffer).setUint32(0, ch.id, true);
    binaryBody.set([1, 2, 3], 4);
    const bytes = [
      frame("T", enc.encode(JSON.stringify({ type: "hello", connection: "win-1", label: "main" }))),
      frame("T", enc.encode(JSON.stringify({ type: "channel", id: ch.id, data: "ünï" }))),
      frame("B", binaryBody),
      frame("T", enc.encode(JSON.stringify({ type: "event", event: "fs:changed", payload: { paths: ["/x"] } }))),
    ];
    const all = new Uint8Array(bytes.reduce((n, b) => n + b.length, 0));
    let at = 0;
    for (const b of bytes) {
      all.set(b, at);
      at += b.length;
    }
    // Uneven chunks that cut headers and bodies.
    for (let i = 0; i < all.length; i += 7) controller.enqueue(all.slice(i, i + 7));
    await pending;
    await listening;
    await flush();
    expect(calls[0]?.headers["Tavro-Connection"]).toBe("win-1");
    expect(got).toEqual(["ünï", new Uint8Array([1, 2, 3])]);
    expect(events).toEqual([{ paths: ["/x"] }]);

    // The end of the stream is a lost connection.
    controller.close();
    await flush();
    await expect(invoke("z", { ch: new Channel() })).rejects.toBe(
      "Event connection to the native side lost: event stream ended",
    );
  });
});
