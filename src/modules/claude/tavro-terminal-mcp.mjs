// Tavro's terminal MCP server: lets the claude agent read the user's active terminal.
// JSON-RPC 2.0 over standard input and output, one message per line, no dependencies.
// The snapshot file is named by TAVRO_TERMINAL_SNAPSHOT and read fresh on every call.
import { readFile } from "node:fs/promises";

const snapshotPath = process.env.TAVRO_TERMINAL_SNAPSHOT ?? "";
const EMPTY_NOTE =
  "No terminal output is available right now (no active terminal, it's empty, or it's in Privacy mode).";

const TOOL = {
  name: "read_terminal",
  description:
    "Returns the recent output (the last lines of the scrollback) of the user's active terminal in Tavro. " +
    "Use it when the user refers to an error, the last command or what just happened, or whenever recent " +
    "terminal output would help. Returns a note when there is no output or the terminal is private.",
  inputSchema: { type: "object", properties: {}, additionalProperties: false },
};

function send(message) {
  process.stdout.write(JSON.stringify(message) + "\n");
}

async function readSnapshot() {
  if (!snapshotPath) return "";
  try {
    return await readFile(snapshotPath, "utf8");
  } catch {
    return "";
  }
}

async function handle(msg) {
  const isRequest = msg.id !== undefined && msg.id !== null;
  if (!isRequest) return; // notifications never get a reply
  const reply = (result) => send({ jsonrpc: "2.0", id: msg.id, result });
  const error = (code, message) => send({ jsonrpc: "2.0", id: msg.id, error: { code, message } });
  switch (msg.method) {
    case "initialize":
      return reply({
        protocolVersion: "2024-11-05",
        capabilities: { tools: {} },
        serverInfo: { name: "tavro-terminal", version: "1.0.0" },
      });
    case "notifications/initialized":
    case "notifications/cancelled":
      return;
    case "tools/list":
      return reply({ tools: [TOOL] });
    case "ping":
      return reply({});
    case "tools/call": {
      const name = msg.params?.name;
      if (name !== "read_terminal") return error(-32602, `Unknown tool: ${name}`);
      const text = (await readSnapshot()).trim();
      return reply({ content: [{ type: "text", text: text || EMPTY_NOTE }] });
    }
    default:
      return error(-32601, `Method not found: ${msg.method}`);
  }
}

let buffer = "";
const pending = new Set();
process.stdin.setEncoding("utf8");
process.stdin.on("data", (chunk) => {
  buffer += chunk;
  let nl;
  while ((nl = buffer.indexOf("\n")) >= 0) {
    const line = buffer.slice(0, nl).trim();
    buffer = buffer.slice(nl + 1);
    if (!line) continue;
    let msg;
    try {
      msg = JSON.parse(line);
    } catch {
      continue;
    }
    if (msg === null || typeof msg !== "object" || Array.isArray(msg)) continue;
    // Each message on its own: a slow read never holds up the next request.
    const task = handle(msg).catch(() => {});
    pending.add(task);
    task.finally(() => pending.delete(task));
  }
});
// The end of input ends the server once the replies under way are out.
process.stdin.on("end", () => {
  Promise.allSettled([...pending]).then(() => process.exit(0));
});
