// The Anthropic Messages API's answer formats, for the stand-ins of the model provider: one
// message as JSON, or the same message as server-sent events (message_start,
// content_block_start/delta/stop, message_delta, message_stop). A reply is
// { blocks, stop, usage, hang }: blocks of {type: "text", text} or
// {type: "tool_use", id, name, input}; `stop` the stop reason ("end_turn" when absent); `usage`
// {input_tokens, output_tokens}; `hang` leaves the stream open after the blocks' deltas; with
// `drip` {every, text} as well, the last text block goes on with that text every `every` ms
// until the client goes away (a reply that keeps streaming).

let nextId = 1;
/** An id of the provider's shape: the prefix ("msg", "toolu", "req"), then a unique rest. */
export const anthropicId = (prefix) => `${prefix}_standin${String(nextId++).padStart(6, "0")}`;

const DEFAULT_USAGE = { input_tokens: 12, output_tokens: 7 };

function usageOf(reply) {
  return { cache_creation_input_tokens: 0, cache_read_input_tokens: 0, ...DEFAULT_USAGE, ...reply.usage };
}

/** The whole answer as one JSON message. */
export function anthropicMessage(body, reply) {
  return {
    id: anthropicId("msg"),
    type: "message",
    role: "assistant",
    model: body.model ?? "claude-standin",
    content: reply.blocks,
    stop_reason: reply.stop ?? "end_turn",
    stop_sequence: null,
    usage: usageOf(reply),
  };
}

/** Text in small chunks of a word or two, so that a reader sees more than one delta. */
export function textChunks(text) {
  const words = text.split(/(?<= )/);
  const out = [];
  for (let i = 0; i < words.length; i += 2) out.push(words.slice(i, i + 2).join(""));
  return out.length ? out : [""];
}

/** A JSON text cut in three, so that tool input arrives over several deltas as the API sends it. */
export function jsonChunks(value) {
  const json = JSON.stringify(value);
  const third = Math.ceil(json.length / 3);
  return [json.slice(0, third), json.slice(third, 2 * third), json.slice(2 * third)].filter((p) => p !== "");
}

function sse(res, event, data) {
  res.write(`event: ${event}\ndata: ${JSON.stringify(data)}\n\n`);
}

/** Writes the answer to `res` as the Messages API streams it; headers set before are kept. */
export function writeAnthropicStream(res, body, reply) {
  res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache", "request-id": anthropicId("req") });
  const msg = anthropicMessage(body, reply);
  sse(res, "message_start", {
    type: "message_start",
    message: { ...msg, content: [], stop_reason: null, usage: { ...msg.usage, output_tokens: 1 } },
  });
  sse(res, "ping", { type: "ping" });
  reply.blocks.forEach((block, index) => {
    if (block.type === "text") {
      sse(res, "content_block_start", { type: "content_block_start", index, content_block: { type: "text", text: "" } });
      for (const text of textChunks(block.text)) {
        sse(res, "content_block_delta", { type: "content_block_delta", index, delta: { type: "text_delta", text } });
      }
    } else {
      sse(res, "content_block_start", {
        type: "content_block_start",
        index,
        content_block: { type: "tool_use", id: block.id, name: block.name, input: {} },
      });
      for (const partial_json of jsonChunks(block.input)) {
        sse(res, "content_block_delta", { type: "content_block_delta", index, delta: { type: "input_json_delta", partial_json } });
      }
    }
    if (reply.hang) {
      if (reply.drip && block.type === "text") {
        const timer = setInterval(() => {
          sse(res, "content_block_delta", { type: "content_block_delta", index, delta: { type: "text_delta", text: reply.drip.text } });
        }, reply.drip.every);
        res.on("close", () => clearInterval(timer));
      }
      return;
    }
    sse(res, "content_block_stop", { type: "content_block_stop", index });
  });
  if (reply.hang) return; // the connection stays open until the client goes away
  sse(res, "message_delta", {
    type: "message_delta",
    delta: { stop_reason: msg.stop_reason, stop_sequence: null },
    usage: { output_tokens: msg.usage.output_tokens },
  });
  sse(res, "message_stop", { type: "message_stop" });
  res.end();
}

/** An error answer of the API: {type: "error", error: {type, message}, request_id}. */
export function writeAnthropicError(res, status, type, message) {
  const requestId = anthropicId("req");
  res.writeHead(status, { "content-type": "application/json", "request-id": requestId });
  res.end(JSON.stringify({ type: "error", error: { type, message }, request_id: requestId }));
}
