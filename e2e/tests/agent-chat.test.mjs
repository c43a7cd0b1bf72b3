// Chat turns end to end: the page calls claude_chat_send over the loopback transport, the real
// tavro process runs the real claude program (tests/peers/claude) against a stand-in of the
// model API on 127.0.0.1, and the events stream back on the page's channel.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { installPeer, peerEnv, processesWithArgument, startModelServer, until } from "../lib/claude-peer.mjs";
import { openPage, useApp } from "../lib/harness.mjs";

describe("chat turns with the real claude program", () => {
  let page;
  let problems;
  let model;

  const session = useApp({
    launch: "agent-chat",
    start: async () => {
      installPeer("claude");
      model = await startModelServer();
      // The app passes its environment on to the program it runs.
      return { env: peerEnv("claude", model.port) };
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
      const { invoke } = window.__TAVRO_IPC__;
      const { channel: onEvent, seen, reached } = window.__recording((e) => e.kind === "delta");
      const turn = invoke("claude_chat_send", { id: "e2e-2", prompt: "[slow] think", onEvent }).then(
        () => "resolved",
        (err) => `rejected: ${err}`,
      );
      const { text } = await reached;
      await invoke("claude_chat_cancel", { id: "e2e-2" });
      return { text, end: await turn, last: seen.at(-1) };
    });
    assert.equal(outcome.text, "Thinking slowly");
    assert.match(outcome.end, /^rejected: /);
    assert.equal(outcome.last.kind, "error");
    assert.deepEqual(problems.filter((p) => !p.includes("status of 400")), []);
  });

  it("asks the page before a tool writes, and lists the window's running turns", async () => {
    const dir = session.launch.dir;
    const outcome = await page.evaluate(async (cwd) => {
      const { invoke } = window.__TAVRO_IPC__;
      const turn = async (id, file, allow) => {
        const { channel: onEvent, seen, reached } = window.__recording((e) => e.kind === "permission");
        const reply = invoke("claude_chat_send", { id, prompt: `[write] ${cwd}/${file}`, cwd, onEvent });
        const ask = await reached;
        const running = await invoke("claude_chat_list", {});
        await invoke("claude_chat_permission", { id, requestId: ask.requestId, allow });
        return { reply: await reply, ask, running, seen };
      };
      return [await turn("e2e-allow", "allowed.txt", true), await turn("e2e-deny", "denied.txt", false)];
    }, dir);
    const [allowed, denied] = outcome;
    for (const [t, id, file] of [
      [allowed, "e2e-allow", "allowed.txt"],
      [denied, "e2e-deny", "denied.txt"],
    ]) {
      assert.equal(t.reply, null);
      assert.deepEqual(t.running, [id]);
      assert.equal(t.ask.toolName, "Write");
      assert.equal(t.ask.input.file_path, `${dir}/${file}`);
      const use = t.seen.find((e) => e.kind === "toolUse");
      assert.equal(t.ask.toolUseId, use.id);
      assert.ok(t.seen.indexOf(use) < t.seen.indexOf(t.ask), "the page hears of the call before it is asked about it");
    }
    assert.equal(existsSync(`${dir}/allowed.txt`), true);
    assert.equal(existsSync(`${dir}/denied.txt`), false);
    assert.deepEqual(denied.seen.find((e) => e.kind === "toolResult").output, "The user denied this action.");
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
