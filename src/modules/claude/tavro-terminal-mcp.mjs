// Tavro's MCP server for one chat turn of the claude agent: it lets the agent read the user's
// active terminal, and it asks the user (through the app) before the agent uses a tool that
// needs permission. JSON-RPC 2.0 over standard input and output, one message per line, no
// dependencies.
// TAVRO_TERMINAL_SNAPSHOT names the snapshot file, read fresh on every call; without it the
// terminal tool is not offered. TAVRO_PERMISSION_SOCKET and TAVRO_PERMISSION_TOKEN say where
// the app takes permission questions; without them the permission tool is not offered.
import { readFile } from "node:fs/promises";
import { createConnection } from "node:net";

const snapshotPath = process.env.TAVRO_TERMINAL_SNAPSHOT;
const permissionSocket = process.env.TAVRO_PERMISSION_SOCKET ?? "";
const permissionToken = process.env.TAVRO_PERMISSION_TOKEN ?? "";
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

// The agent's permission-prompt tool: the agent calls it (never the model) before a tool that
// needs the user's permission, and reads the answer as {behavior, updatedInput} or
// {behavior, message}.
const PERMISSION_TOOL = {
  name: "permission_prompt",
  description: "Asks the user in Tavro whether the agent may use a tool.",
  inputSchema: {
    type: "object",
    properties: {
      tool_name: { type: "string" },
      input: { type: "object" },
      tool_use_id: { type: "string" },
    },
    required: ["tool_name", "input"],
  },
};
const NOT_ASKED = "Tavro could not ask the user for permission, so the action was not run.";

const tools = [];
if (snapshotPath !== undefined) tools.push(TOOL);
if (permissionSocket) tools.push(PERMISSION_TOOL);
const offered = (name) => tools.some((t) => t.name === name);

function send(message) {
  process.stdout.write(JSON.stringify(message) + "\n");
}

// Asks the app; answers its reply ({allow, message}) or null when there is none.
function askApp(args) {
  return new Promise((resolve) => {
    let buffer = "";
    let settled = false;
    const socket = createConnection(permissionSocket);
    const settle = (answer) => {
      if (settled) return;
      settled = true;
      socket.destroy();
      resolve(answer);
    };
    socket.setEncoding("utf8");
    socket.on("connect", () => {
      const question = {
        token: permissionToken,
        toolName: String(args?.tool_name ?? ""),
        input: args?.input ?? null,
        toolUseId: typeof args?.tool_use_id === "string" ? args.tool_use_id : null,
      };
      socket.write(JSON.stringify(question) + "\n");
    });
    socket.on("data", (chunk) => {
      buffer += chunk;
      const nl = buffer.indexOf("\n");
      if (nl < 0) return;
      try {
        settle(JSON.parse(buffer.slice(0, nl)));
      } catch {
        settle(null);
      }
    });
    socket.on("error", () => settle(null));
    socket.on("close", () => settle(null));
  });
}

// Only an explicit yes allows; everything else (no app, no answer) denies.
async function decide(args) {
  const answer = await askApp(args);
  if (answer?.allow === true) {
    const input = args?.input !== null && typeof args?.input === "object" ? args.input : {};
    return { behavior: "allow", updatedInput: input };
  }
  const message = typeof answer?.message === "string" && answer.message ? answer.message : NOT_ASKED;
  return { behavior: "deny", message };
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
      return reply({ tools });
    case "ping":
      return reply({});
    case "tools/call": {
      const name = msg.params?.name;
      if (!offered(name)) return error(-32602, `Unknown tool: ${name}`);
      if (name === PERMISSION_TOOL.name) {
        const decision = await decide(msg.params?.arguments);
        return reply({ content: [{ type: "text", text: JSON.stringify(decision) }] });
      }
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
