// Model requests end to end: the real tavro process over its loopback transport, HTTP servers
// on 127.0.0.1, and the page's own IPC layer in Chromium.
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import http from "node:http";
import { after, before, describe, it } from "node:test";
import { openPage, streamFromPage, useApp } from "../lib/harness.mjs";

// A server whose handler the test sets per path; a test can wait for the request of a path to
// arrive, and for its connection to close.
function startServer(handlers) {
  const paths = new Map();
  const entry = (path) => {
    if (!paths.has(path)) {
      const e = {};
      e.arrived = new Promise((resolve) => (e.arrive = resolve));
      e.closed = new Promise((resolve) => (e.close = resolve));
      paths.set(path, e);
    }
    return paths.get(path);
  };
  const server = http.createServer((req, res) => {
    const e = entry(req.url);
    req.socket.once("close", e.close);
    e.arrive();
    handlers[req.url]?.(req, res);
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () =>
      resolve({
        url: (path) => `http://127.0.0.1:${server.address().port}${path}`,
        arrived: (path) => entry(path).arrived,
        closed: (path) => entry(path).closed,
        close: () => {
          server.closeAllConnections();
          server.close();
        },
      }),
    ),
  );
}

async function withLimit(promise, what, ms = 30_000) {
  let timer;
  const limit = new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`${what}: no end within ${ms} ms`)), ms)));
  try {
    return await Promise.race([promise, limit]);
  } finally {
    clearTimeout(timer);
  }
}

describe("model requests over the loopback transport", () => {
  const session = useApp();
  const big = randomBytes(16 << 20);
  // Four times the stream's credit window.
  const paced = randomBytes(4 << 20);
  let server;

  before(async () => {
    server = await startServer({
      "/big": (_req, res) => {
        res.writeHead(200, { "content-type": "application/octet-stream", "content-length": big.length });
        res.end(big);
      },
      "/stream": (_req, res) => {
        res.writeHead(200, { "content-type": "text/event-stream" });
        res.write("data: one\n\n");
        setImmediate(() => res.end("data: [DONE]\n\n"));
      },
      "/paced": (_req, res) => {
        res.writeHead(200, { "content-type": "application/octet-stream", "content-length": paced.length });
        res.end(paced);
      },
      "/unread": (_req, res) => {
        res.writeHead(200, { "content-type": "application/octet-stream", "content-length": paced.length });
        res.end(paced);
      },
      // Never answers: the page has to end these.
      "/silent-close": () => {},
      "/silent-cancel": () => {},
    });
  });
  after(() => server?.close());

  const ready = () => window.__TAVRO_IPC__ !== undefined;
  // A page is known to the native side by its event connection: a call made before it is up
  // belongs to no page, so neither the page's cancel nor its closing could reach it.
  const connected = (page) => page.evaluate(() => window.__TAVRO_IPC__.listen("tavro://test-connected", () => {}));

  it("brings a 16 MiB body back whole, as Base64 text", async () => {
    const { page, problems } = await openPage(session.browser, session.app, { ready });
    const got = await page.evaluate(async (url) => {
      const reply = await window.__TAVRO_IPC__.invoke("ai_http_request", { url, method: "GET", allowPrivateNetwork: true });
      const binary = atob(reply.body);
      const bytes = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
      const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
      return { status: reply.status, type: typeof reply.body, size: bytes.length, sha: Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("") };
    }, server.url("/big"));
    assert.deepEqual(got, { status: 200, type: "string", size: big.length, sha: createHash("sha256").update(big).digest("hex") });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("streams body pieces as raw bytes between the JSON events", async () => {
    const { page, problems } = await openPage(session.browser, session.app, { ready });
    const { messages } = await streamFromPage(page, { url: server.url("/stream"), method: "GET" });
    assert.equal(messages[0].kind, "headers");
    assert.equal(messages.at(-1).kind, "end");
    const pieces = messages.slice(1, -1);
    assert.ok(pieces.every(Array.isArray), JSON.stringify(messages));
    assert.equal(Buffer.concat(pieces.map((p) => Buffer.from(p))).toString("utf8"), "data: one\n\ndata: [DONE]\n\n");
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("paces a stream by the page's acknowledgements: the reader that acks gets every byte", async () => {
    const { page, problems } = await openPage(session.browser, session.app, { ready });
    const got = await page.evaluate(async (url) => {
      const { invoke, Channel } = window.__TAVRO_IPC__;
      const pieces = [];
      const onEvent = new Channel();
      let finished;
      const ended = new Promise((resolve) => (finished = resolve));
      onEvent.onmessage = (m) => {
        if (m instanceof Uint8Array) {
          pieces.push(m);
          void invoke("ai_http_stream_ack", { onEvent, bytes: m.byteLength });
        } else if (m.kind === "end" || m.kind === "error") finished(m.kind);
      };
      // The command's reply can come before the last events: the end event is the end.
      await invoke("ai_http_stream", { url, method: "GET", allowPrivateNetwork: true, onEvent });
      const end = await ended;
      const bytes = new Uint8Array(pieces.reduce((n, p) => n + p.byteLength, 0));
      let at = 0;
      for (const p of pieces) {
        bytes.set(p, at);
        at += p.byteLength;
      }
      const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
      return { end, size: bytes.length, sha: Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("") };
    }, server.url("/paced"));
    assert.deepEqual(got, { end: "end", size: paced.length, sha: createHash("sha256").update(paced).digest("hex") });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("holds a stream nobody reads at its window, and its cancel ends it", async () => {
    const { page } = await openPage(session.browser, session.app, { ready });
    await page.evaluate((url) => {
      const { invoke, Channel } = window.__TAVRO_IPC__;
      const onEvent = new Channel();
      window.unread = { onEvent, bytes: 0, kinds: [] };
      onEvent.onmessage = (m) => {
        if (m instanceof Uint8Array) window.unread.bytes += m.byteLength;
        else window.unread.kinds.push(m.kind);
      };
      window.unread.reply = invoke("ai_http_stream", { url, method: "GET", allowPrivateNetwork: true, onEvent }).then(
        (v) => `resolved ${JSON.stringify(v)}`,
        (e) => `rejected ${e}`,
      );
    }, server.url("/unread"));
    const window_ = 1 << 20;
    await page.waitForFunction((least) => window.unread.bytes >= least, window_ - (64 << 10), { timeout: 30_000 });
    await new Promise((resolve) => setTimeout(resolve, 300));
    const held = await page.evaluate(() => ({ bytes: window.unread.bytes, kinds: window.unread.kinds }));
    assert.ok(held.bytes <= window_, `received ${held.bytes} bytes without acknowledging any`);
    assert.deepEqual(held.kinds, ["headers"]);
    await page.evaluate(() => window.__TAVRO_IPC__.invoke("ai_http_stream_cancel", { onEvent: window.unread.onEvent }));
    assert.equal(await withLimit(page.evaluate(() => window.unread.reply), "the cancelled stream"), "resolved null");
    await withLimit(server.closed("/unread"), "the server's connection after cancel");
    await page.close();
  });

  it("ends a request when its page cancels it", async () => {
    const { page } = await openPage(session.browser, session.app, { ready });
    await connected(page);
    const answer = page.evaluate(
      (url) => window.__TAVRO_IPC__.invoke("ai_http_request", { url, method: "GET", allowPrivateNetwork: true, requestId: 1 }).then(
        (v) => `resolved ${JSON.stringify(v)}`,
        (e) => e,
      ),
      server.url("/silent-cancel"),
    );
    await withLimit(server.arrived("/silent-cancel"), "the request to cancel");
    await page.evaluate(() => window.__TAVRO_IPC__.invoke("ai_http_request_cancel", { requestId: 1 }));
    assert.equal(await withLimit(answer, "the cancelled request"), "request cancelled");
    await withLimit(server.closed("/silent-cancel"), "the server's connection after cancel");
    await page.close();
  });

  it("ends a request when its page closes", async () => {
    const { page } = await openPage(session.browser, session.app, { ready });
    await connected(page);
    void page.evaluate((url) => {
      window.__TAVRO_IPC__.invoke("ai_http_request", { url, method: "GET", allowPrivateNetwork: true }).catch(() => {});
    }, server.url("/silent-close"));
    await withLimit(server.arrived("/silent-close"), "the request of the page that closes");
    await page.close();
    await withLimit(server.closed("/silent-close"), "the server's connection after the page closed");
  });
});
