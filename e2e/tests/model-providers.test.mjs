// Model providers end to end: the real tavro process under a private GNOME Keyring, Chromium over
// the loopback transport, and the provider stand-in on 127.0.0.1. Keys go through the real Secret
// Service; streamed answers come back through the native proxy and the page's own fetch. A node
// check also runs the real AI SDK providers against the stand-in, so its formats are the ones the
// SDK reads.
import assert from "node:assert/strict";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { openPage, repoRoot, streamFromPage, useApp } from "../lib/harness.mjs";
import { EMPTY_QUEUE_TEXT, startModelProviders } from "../lib/model-providers.mjs";

const SERVICE = "tavro-ai";
const ACCOUNTS = ["anthropic-api-key", "openrouter-api-key", "openai-compatible-api-key", "ollama-api-key"];

const decode = (chunks) => Buffer.concat(chunks.map((p) => Buffer.from(p))).toString("utf8");

/** The `data:` payloads of a server-sent event stream, with their event names. */
function sseEvents(text) {
  return text
    .split("\n\n")
    .filter((block) => block.trim() !== "")
    .map((block) => {
      const lines = block.split("\n");
      const event = lines.find((l) => l.startsWith("event: "))?.slice(7) ?? null;
      const data = lines
        .filter((l) => l.startsWith("data: "))
        .map((l) => l.slice(6))
        .join("\n");
      return { event, data: data === "[DONE]" ? data : JSON.parse(data) };
    });
}

/** Every file under `dir` whose bytes hold `needle`. */
function filesHolding(dir, needle) {
  const hits = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    const st = statSync(path, { throwIfNoEntry: false });
    if (!st) continue;
    if (st.isDirectory()) hits.push(...filesHolding(path, needle));
    else if (st.isFile() && readFileSync(path).includes(needle)) hits.push(path);
  }
  return hits;
}

const READ_FILE = { name: "read_file", input: { path: "src/a b.ts", lines: [1, 20], note: "quote \" and ✓" } };

describe("model providers and their keys, from the page", () => {
  let providers;
  const session = useApp({
    start: async () => {
      providers = await startModelProviders();
      return { keyring: true, settings: { ollamaModelId: "from-the-harness-folder" } };
    },
  });
  // One page for all: opening a page costs more than any of these tests.
  let page;
  let problems;
  before(async () => {
    const ready = () => window.__TAVRO_IPC__ !== undefined && window.__TAVRO_PREFS__ !== undefined;
    ({ page, problems } = await openPage(session.browser, session.app, { ready }));
  });
  // The page goes with the browser.
  after(() => providers?.close());

  /** Stores `key` under `account` in the keyring, then reads it back the way the page does. */
  const storeAndReadKey = (account, key) =>
    page.evaluate(
      async ({ service, account, key }) => {
        const { invoke } = window.__TAVRO_IPC__;
        await invoke("secrets_set", { service, account, password: key });
        return invoke("secrets_get", { service, account });
      },
      { service: SERVICE, account, key },
    );


  /** POSTs `json` from the page to the stand-in's `path` with the bearer `key`: the stream's head and body text. */
  const postStream = async (path, key, json) =>
    splitStream(
      await streamFromPage(page, {
        method: "POST",
        url: `${providers.url}${path}`,
        headers: { "content-type": "application/json", authorization: `Bearer ${key}` },
        json,
      }),
    );

  /** The stream's head, its body as text, and how it ended. */
  function splitStream({ reply, messages }) {
    assert.equal(reply, null);
    assert.equal(messages[0].kind, "headers", JSON.stringify(messages[0]));
    assert.deepEqual(messages.at(-1), { kind: "end" });
    const body = messages.slice(1, -1);
    assert.ok(body.every(Array.isArray), "only body chunks between headers and end");
    return { head: messages[0], text: decode(body) };
  }

  it("keeps keys in the private keyring, and the app in the harness's folders", async () => {
    const got = await page.evaluate(
      async ({ service, accounts }) => {
        const { invoke } = window.__TAVRO_IPC__;
        await invoke("secrets_set", { service, account: accounts[0], password: "sk-ant-first" });
        await invoke("secrets_set", { service, account: accounts[3], password: "ollama-e2e-key" });
        await invoke("secrets_set", { service, account: accounts[0], password: "sk-ant-replaced-e2e" });
        const all = await invoke("secrets_get_all", { service, accounts });
        const missing = await invoke("secrets_get", { service, account: "compat-nothing-api-key" });
        const prefs = await window.__TAVRO_PREFS__.loadPrefs();
        await window.__TAVRO_PREFS__.writePref("openaiCompatibleModelId", "written-by-the-page");
        return { all, missing, ollamaModelId: prefs.ollamaModelId };
      },
      { service: SERVICE, accounts: ACCOUNTS },
    );
    assert.deepEqual(got.all, ["sk-ant-replaced-e2e", null, null, "ollama-e2e-key"]);
    assert.equal(got.missing, null);
    // The app read and wrote the settings of the harness's data folder, not the keyring script's.
    assert.equal(got.ollamaModelId, "from-the-harness-folder");
    const settings = JSON.parse(readFileSync(join(session.app.dataDir, "tavro-settings.json"), "utf8"));
    assert.equal(settings.openaiCompatibleModelId, "written-by-the-page");
    // Keys live in the keyring only: no file of the app's folders holds one.
    assert.deepEqual(filesHolding(session.app.home, "sk-ant-replaced-e2e"), []);
    assert.deepEqual(filesHolding(session.app.home, "ollama-e2e-key"), []);
    assert.deepEqual(problems, []);
  });

  it("streams an OpenAI-compatible answer with a tool call through the native proxy", async () => {
    const key = await storeAndReadKey("openai-compatible-api-key", "sk-compat-e2e");
    providers.reply({ text: "Let me read it.", toolCalls: [READ_FILE] });
    const first = providers.requests.length;
    const { head, text } = await postStream("/v1/chat/completions", key, { model: "standin-coder", stream: true, messages: [{ role: "user", content: "read src/a b.ts" }] });
    assert.equal(head.status, 200);
    assert.match(head.headers["content-type"], /^text\/event-stream/);

    const events = sseEvents(text);
    assert.equal(events.at(-1).data, "[DONE]");
    const chunks = events.slice(0, -1).map((e) => e.data);
    const content = chunks.map((c) => c.choices[0]?.delta?.content ?? "").join("");
    const calls = [];
    for (const c of chunks) {
      for (const d of c.choices[0]?.delta?.tool_calls ?? []) {
        calls[d.index] ??= { id: d.id, name: d.function.name, args: "" };
        calls[d.index].args += d.function.arguments ?? "";
      }
    }
    assert.equal(content, "Let me read it.");
    assert.equal(calls.length, 1);
    assert.equal(calls[0].name, READ_FILE.name);
    assert.match(calls[0].id, /^call_/);
    assert.deepEqual(JSON.parse(calls[0].args), READ_FILE.input);
    assert.ok(chunks.filter((c) => c.choices[0]?.delta?.tool_calls).length > 2, "the arguments came in several deltas");
    assert.equal(chunks.at(-1).choices[0].finish_reason, "tool_calls");
    assert.deepEqual(chunks.at(-1).usage, { prompt_tokens: 12, completion_tokens: 7, total_tokens: 19 });

    const sent = providers.requests[first];
    assert.equal(sent.path, "/v1/chat/completions");
    assert.equal(sent.headers.authorization, "Bearer sk-compat-e2e");
    assert.equal(sent.body.model, "standin-coder");
    assert.deepEqual(problems, []);
  });

  it("streams Ollama's own chat as JSON lines through the native proxy", async () => {
    const key = await storeAndReadKey("ollama-api-key", "ollama-e2e-key-2");
    providers.reply({ text: "Reading.", toolCalls: [READ_FILE] });
    const first = providers.requests.length;
    const { head, text } = await postStream("/api/chat", key, { model: "qwen3-coder", messages: [{ role: "user", content: "read it" }] });
    assert.equal(head.status, 200);
    assert.ok(text.endsWith("\n"));
    const lines = text.trimEnd().split("\n").map((l) => JSON.parse(l));
    assert.deepEqual(lines.map((l) => l.done), [...Array(lines.length - 1).fill(false), true]);
    assert.equal(lines.map((l) => l.message.content).join(""), "Reading.");
    const toolCalls = lines.flatMap((l) => l.message.tool_calls ?? []);
    assert.deepEqual(toolCalls, [{ function: { name: READ_FILE.name, arguments: READ_FILE.input } }]);
    assert.equal(lines.at(-1).done_reason, "stop");
    assert.equal(lines.at(-1).eval_count, 7);
    assert.equal(providers.requests[first].headers.authorization, "Bearer ollama-e2e-key-2");
    assert.deepEqual(problems, []);
  });

  it("streams an Anthropic answer to the page's own fetch across origins", async () => {
    const key = await storeAndReadKey("anthropic-api-key", "sk-ant-fetch-e2e");
    providers.reply({ text: "Checking the file now.", toolCalls: [READ_FILE] });
    const first = providers.requests.length;
    const got = await page.evaluate(
      async ({ url, key }) => {
        const response = await fetch(url, {
          method: "POST",
          headers: {
            "content-type": "application/json",
            "x-api-key": key,
            "anthropic-version": "2023-06-01",
            "anthropic-dangerous-direct-browser-access": "true",
          },
          body: JSON.stringify({ model: "claude-sonnet-4-6", max_tokens: 256, stream: true, messages: [{ role: "user", content: "hi" }] }),
        });
        const reader = response.body.getReader();
        const reads = [];
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          reads.push(new TextDecoder().decode(value));
        }
        return { status: response.status, type: response.headers.get("content-type"), text: reads.join("") };
      },
      { url: `${providers.url}/v1/messages`, key },
    );
    assert.equal(got.status, 200);
    assert.equal(got.type, "text/event-stream");
    const events = sseEvents(got.text);
    for (const e of events) assert.equal(e.event, e.data.type);
    const names = events.map((e) => e.event).filter((n) => n !== "ping");
    assert.equal(names[0], "message_start");
    assert.deepEqual(names.slice(-2), ["message_delta", "message_stop"]);
    const deltas = events.filter((e) => e.event === "content_block_delta").map((e) => e.data);
    assert.equal(deltas.filter((d) => d.delta.type === "text_delta").map((d) => d.delta.text).join(""), "Checking the file now.");
    const toolStart = events.find((e) => e.data.content_block?.type === "tool_use").data;
    assert.equal(toolStart.content_block.name, READ_FILE.name);
    const json = deltas.filter((d) => d.index === toolStart.index && d.delta.type === "input_json_delta").map((d) => d.delta.partial_json);
    assert.ok(json.length > 1, "the input came in several deltas");
    assert.deepEqual(JSON.parse(json.join("")), READ_FILE.input);
    assert.equal(events.find((e) => e.event === "message_delta").data.delta.stop_reason, "tool_use");

    const sent = providers.requests[first];
    assert.equal(sent.headers["x-api-key"], "sk-ant-fetch-e2e");
    assert.equal(sent.headers.origin, session.app.origin);
    assert.deepEqual(problems, []);
  });

  it("ends a held stream on the provider's side when the page cancels it", async () => {
    providers.reply({ text: "This answer never ends", hang: true });
    const first = providers.requests.length;
    const outcome = page.evaluate(async (url) => {
      const { invoke, Channel } = window.__TAVRO_IPC__;
      const messages = [];
      const onEvent = new Channel();
      onEvent.onmessage = (m) => messages.push(m instanceof Uint8Array ? "chunk" : m.kind);
      window.__heldStream = { onEvent, messages };
      const body = Array.from(new TextEncoder().encode(JSON.stringify({ model: "m", stream: true, messages: [] })));
      const reply = await invoke("ai_http_stream", { url, method: "POST", body, allowPrivateNetwork: true, onEvent });
      return { reply, messages };
    }, `${providers.url}/v1/chat/completions`);
    // Cancelled once the answer flows: the head and a first chunk have reached the page.
    await page.waitForFunction(() => window.__heldStream?.messages.includes("chunk"), null, { timeout: 20_000 });
    await page.evaluate(() => window.__TAVRO_IPC__.invoke("ai_http_stream_cancel", { onEvent: window.__heldStream.onEvent }));
    await providers.responseClosed(first);
    const { reply, messages } = await outcome;
    assert.equal(reply, null);
    assert.equal(messages[0], "headers");
    assert.ok(!messages.includes("end"), JSON.stringify(messages));
    assert.deepEqual(problems, []);
  });
});

describe("the AI SDK reads the stand-in's streams", () => {
  const require = createRequire(join(repoRoot, "frontend", "package.json"));
  const { stepCountIs, streamText, tool } = require("ai");
  const { createAnthropic } = require("@ai-sdk/anthropic");
  const { createOpenAICompatible } = require("@ai-sdk/openai-compatible");
  const { z } = require("zod");
  let providers;
  before(async () => (providers = await startModelProviders()));
  after(() => providers?.close());

  // The tool result of the newest message, in each provider's request format.
  const PROVIDERS = [
    {
      name: "Anthropic",
      model: () => createAnthropic({ baseURL: `${providers.url}/v1`, apiKey: "sk-ant-sdk" })("claude-sonnet-4-6"),
      key: (r) => r.headers["x-api-key"],
      toolResult: (body) => {
        const block = body.messages.at(-1).content.find((b) => b.type === "tool_result");
        return { id: block.tool_use_id, text: typeof block.content === "string" ? block.content : block.content.map((c) => c.text).join("") };
      },
    },
    {
      name: "OpenAI-compatible",
      model: () => createOpenAICompatible({ name: "standin", baseURL: `${providers.url}/v1`, apiKey: "sk-compat-sdk", includeUsage: true })("standin-coder"),
      key: (r) => r.headers.authorization?.replace(/^Bearer /, ""),
      toolResult: (body) => {
        const message = body.messages.at(-1);
        return { id: message.tool_call_id, text: message.content };
      },
    },
  ];

  for (const p of PROVIDERS) {
    it(`${p.name}: a tool call comes out with its input, and its result goes back`, async () => {
      const first = providers.requests.length;
      providers.reply({ text: "Let me look.", toolCalls: [READ_FILE] }, (request) => `Read: ${p.toolResult(request.body).text}`);
      const result = streamText({
        model: p.model(),
        prompt: "Read the file.",
        stopWhen: stepCountIs(2),
        tools: {
          read_file: tool({
            description: "Reads a file",
            inputSchema: z.object({ path: z.string(), lines: z.array(z.number()), note: z.string() }),
            execute: async ({ path, lines }) => `${path} lines ${lines.join("-")}`,
          }),
        },
      });
      const steps = await result.steps;
      assert.equal(steps.length, 2);
      const [call] = steps[0].toolCalls;
      assert.equal(call.toolName, READ_FILE.name);
      assert.deepEqual(call.input, READ_FILE.input);
      assert.equal(steps[0].text, "Let me look.");
      assert.equal(steps[0].finishReason, "tool-calls");
      assert.equal(steps[0].usage.inputTokens, 12);
      assert.equal(steps[0].usage.outputTokens, 7);
      assert.equal(await result.text, "Read: src/a b.ts lines 1-20");

      const sent = providers.requests.slice(first);
      assert.equal(sent.length, 2);
      assert.ok(sent.every((r) => r.body.stream === true && p.key(r).startsWith("sk-")));
      assert.deepEqual(p.toolResult(sent[1].body), { id: call.toolCallId, text: "src/a b.ts lines 1-20" });
    });
  }

  for (const p of PROVIDERS) {
    it(`${p.name}: a refused key comes out as the SDK's call error with the provider's message`, async () => {
      providers.reply({ error: { status: 401, message: "invalid api key" } });
      const result = streamText({ model: p.model(), prompt: "Hello?", maxRetries: 0, onError: () => {} });
      const errors = [];
      for await (const part of result.fullStream) if (part.type === "error") errors.push(part.error);
      assert.equal(errors.length, 1);
      assert.equal(errors[0].statusCode, 401);
      // The SDK found the message in the provider's own error body.
      assert.equal(errors[0].message, "invalid api key");
    });
  }

  it("answers a short text when nothing is queued", async () => {
    const model = createOpenAICompatible({ name: "standin", baseURL: `${providers.url}/v1` })("standin-coder");
    const result = streamText({ model, prompt: "Hello?" });
    assert.equal(await result.text, EMPTY_QUEUE_TEXT);
  });
});
