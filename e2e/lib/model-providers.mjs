// A stand-in of the model providers the app talks to, on 127.0.0.1 with a port of its own, in
// their real answer formats:
//   POST /v1/messages          the Anthropic Messages API (server-sent events with "stream": true)
//   POST /v1/chat/completions  OpenAI-compatible chat ("data:" chunks, then "data: [DONE]")
//   POST /api/chat             Ollama's own chat (JSON lines; streamed unless "stream": false)
// A test queues the replies, one per request in the order the requests arrive, and reads back
// what was sent. A reply ("turn") is one of:
//   "some text"
//   { text, toolCalls: [{ name, input, id }], usage: { inputTokens, outputTokens } }
//       (text and toolCalls each optional; an id is made up when absent)
//   { error: { status, message } }    the provider's error answer with that status
//   { ..., hang: true }               starts the answer and never ends it (for cancel tests)
//   { ..., keepAlive: bytes }         OpenAI-compatible streams: about that many bytes of
//                                     keep-alive comment lines before the text, as busy
//                                     servers send them (a long stream with little to show)
//   (request) => turn                 decided when the request comes: request is
//                                     { method, path, headers, body }, body parsed JSON
// With nothing queued the answer is EMPTY_QUEUE_TEXT, or the turn given to otherwise(). Every
// answer allows the requesting origin (CORS), preflights included, since the page calls the
// Anthropic API with its own fetch.
import { createServer } from "node:http";
import {
  anthropicId,
  anthropicMessage,
  jsonChunks,
  textChunks,
  writeAnthropicError,
  writeAnthropicStream,
} from "../../tests/peers/model-api/anthropic.mjs";

export const EMPTY_QUEUE_TEXT = "Hello from the stand-in.";

const DEFAULT_USAGE = { inputTokens: 12, outputTokens: 7 };

let nextId = 1;
const callId = () => `call_standin${String(nextId++).padStart(6, "0")}`;

/** The turn as { text, toolCalls, usage, hang, error }, tool calls with their ids. */
function normalize(turn, makeId) {
  const t = typeof turn === "string" ? { text: turn } : (turn ?? { text: EMPTY_QUEUE_TEXT });
  return {
    text: t.text ?? "",
    toolCalls: (t.toolCalls ?? []).map((c) => ({ id: c.id ?? makeId(), name: c.name, input: c.input ?? {} })),
    usage: { ...DEFAULT_USAGE, ...t.usage },
    hang: t.hang === true,
    keepAlive: t.keepAlive ?? 0,
    error: t.error ?? null,
  };
}

function writeJson(res, status, value) {
  res.writeHead(status, { "content-type": "application/json" });
  res.end(JSON.stringify(value));
}

// ---- Anthropic Messages API ----

const ANTHROPIC_ERROR_TYPES = { 400: "invalid_request_error", 401: "authentication_error", 403: "permission_error", 404: "not_found_error", 429: "rate_limit_error", 529: "overloaded_error" };

function anthropic(res, body, turn) {
  const r = normalize(turn, () => anthropicId("toolu"));
  if (r.error) {
    const type = ANTHROPIC_ERROR_TYPES[r.error.status] ?? (r.error.status >= 500 ? "api_error" : "invalid_request_error");
    return writeAnthropicError(res, r.error.status, type, r.error.message);
  }
  const blocks = [
    ...(r.text !== "" || r.toolCalls.length === 0 ? [{ type: "text", text: r.text }] : []),
    ...r.toolCalls.map((c) => ({ type: "tool_use", id: c.id, name: c.name, input: c.input })),
  ];
  const reply = {
    blocks,
    stop: r.toolCalls.length ? "tool_use" : "end_turn",
    usage: { input_tokens: r.usage.inputTokens, output_tokens: r.usage.outputTokens },
    hang: r.hang,
  };
  if (body.stream === true) return writeAnthropicStream(res, body, reply);
  if (r.hang) return;
  res.writeHead(200, { "content-type": "application/json", "request-id": anthropicId("req") });
  res.end(JSON.stringify(anthropicMessage(body, reply)));
}

// ---- OpenAI-compatible chat completions ----

function openai(res, body, turn) {
  const r = normalize(turn, callId);
  if (r.error) {
    return writeJson(res, r.error.status, { error: { message: r.error.message, type: "invalid_request_error", code: null } });
  }
  const id = `chatcmpl-standin${String(nextId++).padStart(6, "0")}`;
  const created = Math.floor(Date.now() / 1000);
  const model = body.model ?? "standin";
  const finish_reason = r.toolCalls.length ? "tool_calls" : "stop";
  const usage = { prompt_tokens: r.usage.inputTokens, completion_tokens: r.usage.outputTokens, total_tokens: r.usage.inputTokens + r.usage.outputTokens };
  if (body.stream !== true) {
    if (r.hang) return;
    const tool_calls = r.toolCalls.map((c) => ({ id: c.id, type: "function", function: { name: c.name, arguments: JSON.stringify(c.input) } }));
    const message = { role: "assistant", content: r.text === "" && tool_calls.length ? null : r.text, ...(tool_calls.length ? { tool_calls } : {}) };
    return writeJson(res, 200, { id, object: "chat.completion", created, model, choices: [{ index: 0, message, finish_reason }], usage });
  }
  res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
  const chunk = (delta, extra = {}) =>
    res.write(`data: ${JSON.stringify({ id, object: "chat.completion.chunk", created, model, choices: [{ index: 0, delta, finish_reason: null }], ...extra })}\n\n`);
  chunk({ role: "assistant", content: "" });
  const comment = `: keep-alive ${"-".repeat(16 * 1024)}\n\n`;
  for (let sent = 0; sent < r.keepAlive; sent += comment.length) res.write(comment);
  if (r.text !== "") for (const content of textChunks(r.text)) chunk({ content });
  r.toolCalls.forEach((c, index) => {
    chunk({ tool_calls: [{ index, id: c.id, type: "function", function: { name: c.name, arguments: "" } }] });
    for (const args of jsonChunks(c.input)) chunk({ tool_calls: [{ index, function: { arguments: args } }] });
  });
  if (r.hang) return;
  res.write(`data: ${JSON.stringify({ id, object: "chat.completion.chunk", created, model, choices: [{ index: 0, delta: {}, finish_reason }], usage })}\n\n`);
  res.end("data: [DONE]\n\n");
}

// ---- Ollama's native chat ----

function ollama(res, body, turn) {
  const r = normalize(turn, callId);
  if (r.error) return writeJson(res, r.error.status, { error: r.error.message });
  const model = body.model ?? "standin";
  const line = (message, extra) => ({ model, created_at: new Date().toISOString(), message: { role: "assistant", ...message }, ...extra });
  const tool_calls = r.toolCalls.map((c) => ({ function: { name: c.name, arguments: c.input } }));
  const done = {
    done: true,
    done_reason: "stop",
    total_duration: 1_000_000,
    load_duration: 100_000,
    prompt_eval_count: r.usage.inputTokens,
    prompt_eval_duration: 200_000,
    eval_count: r.usage.outputTokens,
    eval_duration: 500_000,
  };
  if (body.stream === false) {
    if (r.hang) return;
    return writeJson(res, 200, line({ content: r.text, ...(tool_calls.length ? { tool_calls } : {}) }, done));
  }
  res.writeHead(200, { "content-type": "application/x-ndjson" });
  const write = (value) => res.write(`${JSON.stringify(value)}\n`);
  if (r.text !== "") for (const content of textChunks(r.text)) write(line({ content }, { done: false }));
  if (tool_calls.length) write(line({ content: "", tool_calls }, { done: false }));
  if (r.hang) return;
  write(line({ content: "" }, done));
  res.end();
}

const ROUTES = { "/v1/messages": anthropic, "/v1/chat/completions": openai, "/api/chat": ollama };

function allowOrigin(req, res) {
  const origin = req.headers.origin;
  if (!origin) return;
  res.setHeader("access-control-allow-origin", origin);
  res.setHeader("access-control-expose-headers", "request-id");
  res.setHeader("vary", "Origin");
}

function preflight(req, res) {
  allowOrigin(req, res);
  res.setHeader("access-control-allow-methods", "GET, POST, OPTIONS");
  res.setHeader("access-control-allow-headers", req.headers["access-control-request-headers"] ?? "*");
  res.setHeader("access-control-max-age", "600");
  if (req.headers["access-control-request-private-network"] === "true") res.setHeader("access-control-allow-private-network", "true");
  res.writeHead(204);
  res.end();
}

/**
 * Starts the stand-in. Answers {
 *   url: "http://127.0.0.1:<port>", the base the Anthropic and OpenAI SDKs take is url + "/v1",
 *   reply(...turns): queues replies,
 *   otherwise(turn): the answer while nothing is queued from now on (a request's own when a
 *     function); otherwise() brings back EMPTY_QUEUE_TEXT,
 *   requests: every API request as { method, path, headers (lower-case names), body },
 *   waitForRequests(n, timeoutMs): resolves with `requests` once n have arrived,
 *   responseClosed(i, timeoutMs): resolves when the answer to request i is over, with
 *     { whole }: false when the client cut it off,
 *   close(),
 * }.
 */
export async function startModelProviders() {
  const queue = [];
  let fallback = EMPTY_QUEUE_TEXT;
  const requests = [];
  const closedSignals = [];
  const waiters = new Set();

  const server = createServer((req, res) => {
    if (req.method === "OPTIONS") return preflight(req, res);
    allowOrigin(req, res);
    const chunks = [];
    req.on("data", (d) => chunks.push(d));
    req.on("end", async () => {
      const raw = Buffer.concat(chunks).toString("utf8");
      let body;
      try {
        body = raw ? JSON.parse(raw) : {};
      } catch {
        body = raw;
      }
      const path = (req.url ?? "").split("?")[0];
      const request = { method: req.method, path, headers: { ...req.headers }, body };
      const index = requests.push(request) - 1;
      // Whether the answer went out whole, or the client went away first.
      closedSignals[index] = new Promise((resolve) => res.once("close", () => resolve({ whole: res.writableFinished })));
      for (const w of waiters) w();
      const route = ROUTES[path];
      if (req.method !== "POST" || !route) return writeJson(res, 404, { error: { message: `no route ${req.method} ${path}` } });
      let turn = queue.length ? queue.shift() : fallback;
      try {
        if (typeof turn === "function") turn = await turn(request);
        route(res, typeof body === "object" && body !== null ? body : {}, turn);
      } catch (error) {
        if (!res.headersSent) writeJson(res, 500, { error: { message: `stand-in reply failed: ${error.message}` } });
        else res.destroy(error);
      }
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const url = `http://127.0.0.1:${server.address().port}`;

  return {
    url,
    requests,
    reply: (...turns) => void queue.push(...turns),
    otherwise: (turn = EMPTY_QUEUE_TEXT) => {
      fallback = turn;
    },
    waitForRequests: (n, timeoutMs = 20_000) =>
      new Promise((resolve, reject) => {
        const check = () => {
          if (requests.length < n) return;
          cleanup();
          resolve(requests);
        };
        const timer = setTimeout(() => {
          cleanup();
          reject(new Error(`the model stand-in got ${requests.length} of ${n} requests within ${timeoutMs} ms`));
        }, timeoutMs);
        const cleanup = () => {
          clearTimeout(timer);
          waiters.delete(check);
        };
        waiters.add(check);
        check();
      }),
    responseClosed: (i, timeoutMs = 20_000) => {
      if (!closedSignals[i]) return Promise.reject(new Error(`the model stand-in has no request ${i}`));
      let timer;
      const limit = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`the answer to request ${i} was still open after ${timeoutMs} ms`)), timeoutMs);
      });
      return Promise.race([closedSignals[i], limit]).finally(() => clearTimeout(timer));
    },
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
