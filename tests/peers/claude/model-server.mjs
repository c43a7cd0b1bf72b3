// A stand-in of the model provider's Messages API for the agent-integration tests. It listens on
// 127.0.0.1 (port 0 unless given), prints "PORT <n>" on standard output once it listens, and
// answers POST /v1/messages in the real streaming format (server-sent events: message_start,
// content_block_start/delta/stop, message_delta, message_stop) or as one JSON message.
//
// What it answers depends on the newest user text of the request:
//   "[terminal]"  asks for the terminal tool (mcp__tavro-terminal__read_terminal) when the
//                 request offers it with its description, then quotes the tool's answer:
//                 "The terminal shows: <text>"
//   "[write] <path>" asks for the Write tool on <path>, then quotes the tool's answer:
//                 "The tool said: <text>"
//   "[read] <path>" asks for the Read tool on <path>, then quotes the tool's answer the same way
//   "[markdown]"  answers with a heading, a list, a table and a code block
//   "[slow]"      starts the answer and then never ends it (for cancel tests)
//   "[drip]"      starts the answer and goes on with " drop" every 100 ms, never ending it
//   "[auth]"      answers 401 with an authentication error
//   "[forbidden]" answers 403 with a permission error
//   "[credit]"    answers 400: the credit balance is too low
//   "[overloaded]" answers 529 (overloaded), which the program retries
//   otherwise     "Hello from the stand-in. Messages seen: <n>." in a few text deltas
// Every request is logged as one JSON line on standard error ({path, model, messages, tools}).
import { createServer } from "node:http";
import { anthropicId as id, anthropicMessage, writeAnthropicError, writeAnthropicStream } from "../model-api/anthropic.mjs";

const TOOL = "mcp__tavro-terminal__read_terminal";

// The provider's error answers: status, error type and message as its API sends them.
const FAILURES = {
  "[auth]": { status: 401, type: "authentication_error", message: "invalid x-api-key" },
  "[forbidden]": {
    status: 403,
    type: "permission_error",
    message: "Your API key does not have permission to use the specified resource.",
  },
  "[credit]": {
    status: 400,
    type: "invalid_request_error",
    message:
      "Your credit balance is too low to access the Anthropic API. Please go to Plans & Billing to upgrade or purchase credits.",
  },
  "[overloaded]": { status: 529, type: "overloaded_error", message: "Overloaded" },
};
// A rendered answer of every kind the chat shows.
const MARKDOWN = [
  "## Build report",
  "",
  "Three steps ran:",
  "",
  "- configure",
  "- compile",
  "- test",
  "",
  "| step | seconds |",
  "| --- | --- |",
  "| compile | 42 |",
  "| test | 7 |",
  "",
  "```js",
  "const answer = 6 * 7;",
  "console.log(answer);",
  "```",
].join("\n");
function lastUserText(messages) {
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i];
    if (m.role !== "user") continue;
    if (typeof m.content === "string") return m.content;
    const texts = (m.content ?? []).filter((b) => b.type === "text").map((b) => b.text);
    if (texts.length) return texts.join("\n");
  }
  return "";
}

function toolResultText(messages) {
  const last = messages[messages.length - 1];
  if (!last || last.role !== "user" || !Array.isArray(last.content)) return null;
  const result = last.content.find((b) => b.type === "tool_result");
  if (!result) return null;
  if (typeof result.content === "string") return result.content;
  return (result.content ?? []).filter((b) => b.type === "text").map((b) => b.text).join("\n");
}

// The blocks of the answer, as the model would produce them.
function plan(body) {
  const messages = body.messages ?? [];
  const text = lastUserText(messages);
  for (const [word, failure] of Object.entries(FAILURES)) {
    if (text.includes(word)) return { failure };
  }
  if (text.includes("[markdown]")) return { blocks: [{ type: "text", text: MARKDOWN }] };
  if (text.includes("[slow]")) return { blocks: [{ type: "text", text: "Thinking slowly" }], hang: true };
  if (text.includes("[drip]")) return { blocks: [{ type: "text", text: "Dripping:" }], hang: true, drip: { every: 100, text: " drop" } };
  if (text.includes("[terminal]")) {
    const seen = toolResultText(messages);
    if (seen !== null) return { blocks: [{ type: "text", text: `The terminal shows: ${seen}` }] };
    // A model calls a tool it knows what for: one only named (deferred behind a tool search)
    // does not count.
    const offered = (body.tools ?? []).some((t) => t.name === TOOL && /terminal/i.test(t.description ?? ""));
    if (offered) return { blocks: [{ type: "tool_use", id: id("toolu"), name: TOOL, input: {} }], stop: "tool_use" };
    return { blocks: [{ type: "text", text: "No terminal tool was offered." }] };
  }
  const write = /\[write\]\s+(\S+)/.exec(text);
  if (write) {
    const seen = toolResultText(messages);
    if (seen !== null) return { blocks: [{ type: "text", text: `The tool said: ${seen}` }] };
    const input = { file_path: write[1], content: "written by the stand-in\n" };
    return { blocks: [{ type: "tool_use", id: id("toolu"), name: "Write", input }], stop: "tool_use" };
  }
  const read = /\[read\]\s+(\S+)/.exec(text);
  if (read) {
    const seen = toolResultText(messages);
    if (seen !== null) return { blocks: [{ type: "text", text: `The tool said: ${seen}` }] };
    return { blocks: [{ type: "tool_use", id: id("toolu"), name: "Read", input: { file_path: read[1] } }], stop: "tool_use" };
  }
  return { blocks: [{ type: "text", text: `Hello from the stand-in. Messages seen: ${messages.length}.` }] };
}

const server = createServer((req, res) => {
  let raw = "";
  req.setEncoding("utf8");
  req.on("data", (d) => (raw += d));
  req.on("end", () => {
    let body = {};
    try {
      body = raw ? JSON.parse(raw) : {};
    } catch {
      body = {};
    }
    const path = (req.url ?? "").split("?")[0];
    process.stderr.write(
      JSON.stringify({
        method: req.method,
        path,
        model: body.model,
        stream: body.stream === true,
        messages: (body.messages ?? []).length,
        tools: (body.tools ?? []).map((t) => t.name).filter(Boolean),
        text: lastUserText(body.messages ?? []).slice(-200),
      }) + "\n",
    );
    if (req.method === "POST" && path === "/v1/messages/count_tokens") {
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify({ input_tokens: 12 }));
      return;
    }
    if (req.method !== "POST" || path !== "/v1/messages") {
      writeAnthropicError(res, 404, "not_found_error", "Not found");
      return;
    }
    const p = plan(body);
    if (p.failure) {
      writeAnthropicError(res, p.failure.status, p.failure.type, p.failure.message);
      return;
    }
    if (body.stream === true) {
      writeAnthropicStream(res, body, p);
    } else {
      res.writeHead(200, { "content-type": "application/json", "request-id": id("req") });
      res.end(JSON.stringify(anthropicMessage(body, p)));
    }
  });
});

server.listen(Number(process.argv[2] ?? 0), "127.0.0.1", () => {
  process.stdout.write(`PORT ${server.address().port}\n`);
});
// The test that started it closes standard input (or dies): then the stand-in goes too.
process.stdin.on("end", () => process.exit(0));
process.stdin.resume();
