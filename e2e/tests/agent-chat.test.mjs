// Chat turns end to end: the page calls claude_chat_send over the loopback transport, the real
// tavro process runs the real claude program (tests/peers/claude) against a stand-in of the
// model API on 127.0.0.1, and the events stream back on the page's channel.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as delay } from "node:timers/promises";
import { after, before, describe, it } from "node:test";
import { openPage, repoRoot, useApp } from "../lib/harness.mjs";

const peer = join(repoRoot, "tests", "peers", "claude");

/** Starts the model stand-in and answers its port; it ends when its standard input closes. */
async function startModelServer() {
  const child = spawn("node", [join(peer, "model-server.mjs")], { stdio: ["pipe", "pipe", "ignore"] });
  const port = await new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      const m = /PORT (\d+)\n/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    child.once("exit", (code) => reject(new Error(`model stand-in exited with ${code}`)));
  });
  return { port, stop: () => child.stdin.end() };
}

/** The processes that got `arg` as one of their arguments. */
function processesWithArgument(arg) {
  const out = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readFileSync(`/proc/${name}/cmdline`, "utf8").split("\0").includes(arg)) out.push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

async function until(what, fn, timeoutMs = 20_000) {
  const end = Date.now() + timeoutMs;
  while (!fn()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await delay(50);
  }
}

describe("chat turns with the real claude program", () => {
  let page;
  let problems;
  let model;

  const session = useApp({
    start: async () => {
      const installed = spawnSync(join(repoRoot, "tests", "peers", "install"), ["claude"], { stdio: "inherit" });
      assert.equal(installed.status, 0, "installing the claude peer failed");
      model = await startModelServer();
      // The app passes its environment on to the program it runs.
      return {
        env: {
          PATH: `${join(peer, "node_modules", ".bin")}:${process.env.PATH}`,
          ANTHROPIC_BASE_URL: `http://127.0.0.1:${model.port}`,
          ANTHROPIC_API_KEY: "sk-ant-test-not-a-real-key",
          CLAUDE_CODE_MAX_RETRIES: "0",
          DISABLE_TELEMETRY: "1",
          CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: "1",
        },
      };
    },
  });

  before(async () => {
    ({ page, problems } = await openPage(session.browser, session.app, { ready: () => window.__TAVRO_IPC__ !== undefined }));
  });

  after(() => model?.stop());

  it("streams the events of a turn that reads the terminal through the MCP server", async () => {
    const events = await page.evaluate(async () => {
      const { invoke, Channel } = window.__TAVRO_IPC__;
      const seen = [];
      const onEvent = new Channel();
      onEvent.onmessage = (e) => seen.push(e);
      const reply = await invoke("claude_chat_send", {
        id: "e2e-1",
        prompt: "what does [terminal] say?",
        terminalSnapshot: "$ npm test\n1 failing: expected 2 to equal 3\n",
        onEvent,
      });
      return { reply, seen };
    });
    assert.equal(events.reply, null);
    const kinds = events.seen.map((e) => e.kind);
    assert.equal(kinds[0], "started");
    assert.equal(kinds.at(-1), "done");
    const use = events.seen.find((e) => e.kind === "toolUse");
    assert.equal(use.name, "mcp__tavro-terminal__read_terminal");
    const result = events.seen.find((e) => e.kind === "toolResult");
    assert.deepEqual(result, {
      kind: "toolResult", tool_use_id: use.id, output: "$ npm test\n1 failing: expected 2 to equal 3", is_error: false,
    });
    const text = events.seen.filter((e) => e.kind === "delta").map((e) => e.text).join("");
    assert.equal(text, "The terminal shows: $ npm test\n1 failing: expected 2 to equal 3");
    assert.equal(events.seen.at(-1).session_id, events.seen[0].session_id);
  });

  it("shows deltas while the turn runs, and cancel ends it", async () => {
    const outcome = await page.evaluate(async () => {
      const { invoke, Channel } = window.__TAVRO_IPC__;
      const seen = [];
      const onEvent = new Channel();
      let firstDelta;
      const delta = new Promise((resolve) => (firstDelta = resolve));
      onEvent.onmessage = (e) => {
        seen.push(e);
        if (e.kind === "delta") firstDelta(e.text);
      };
      const turn = invoke("claude_chat_send", { id: "e2e-2", prompt: "[slow] think", onEvent }).then(
        () => "resolved",
        (err) => `rejected: ${err}`,
      );
      const text = await delta;
      await invoke("claude_chat_cancel", { id: "e2e-2" });
      return { text, end: await turn, last: seen.at(-1) };
    });
    assert.equal(outcome.text, "Thinking slowly");
    assert.match(outcome.end, /^rejected: /);
    assert.equal(outcome.last.kind, "error");
    assert.deepEqual(problems.filter((p) => !p.includes("status of 400")), []);
  });

  it("ends the turn of a page that goes away", async () => {
    const prompt = `[slow] until the page closes ${process.pid}-${Date.now()}`;
    const { page: other } = await openPage(session.browser, session.app, { ready: () => window.__TAVRO_IPC__ !== undefined });
    await other.evaluate(async (text) => {
      const { invoke, Channel } = window.__TAVRO_IPC__;
      const onEvent = new Channel();
      const delta = new Promise((resolve) => {
        onEvent.onmessage = (e) => e.kind === "delta" && resolve();
      });
      invoke("claude_chat_send", { id: "e2e-3", prompt: text, onEvent }).catch(() => {});
      await delta;
    }, prompt);
    assert.notDeepEqual(processesWithArgument(prompt), [], "the turn's program runs");
    await other.context().close();
    await until("the program of the closed page's turn to end", () => processesWithArgument(prompt).length === 0);
  });
});
