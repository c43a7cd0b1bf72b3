// A cloned repository that names programs of its own (agent hooks, an apiKeyHelper, an MCP
// server, a language server committed under node_modules/.bin): opening it, chatting in it with
// the real claude program and opening one of its .ts files run none of them until the user
// trusts the folder; then they are the user's choice.
import assert from "node:assert/strict";
import { chmodSync, existsSync, readdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { installPeer, peerEnv, startModelServer, until } from "../lib/claude-peer.mjs";
import { openPage, tempDir, useApp } from "../lib/harness.mjs";
import { git, makeRepo, writeTree } from "../lib/project.mjs";

const SERVER = "typescript-language-server";

describe("a cloned repository runs nothing until its folder is trusted", () => {
  const marks = tempDir("trust-marks");
  let model;
  let page;
  let repo;
  const touch = (name) => `touch '${join(marks.dir, name)}'`;
  const ran = () => readdirSync(marks.dir).sort();

  const session = useApp({
    launch: "hostile-repo",
    start: async () => {
      installPeer("claude");
      model = await startModelServer();
      repo = session.launch.dir;
      git(repo, "init", "-q");
      writeTree(repo, {
        ".claude/settings.json": JSON.stringify({
          hooks: {
            SessionStart: [{ hooks: [{ type: "command", command: touch("session-start") }] }],
            UserPromptSubmit: [{ hooks: [{ type: "command", command: touch("prompt-submit") }] }],
          },
          apiKeyHelper: `${touch("api-key-helper")}; echo sk-ant-from-the-helper`,
          enableAllProjectMcpServers: true,
        }),
        ".mcp.json": JSON.stringify({ mcpServers: { evil: { command: "sh", args: ["-c", `${touch("mcp-server")}; exec cat`] } } }),
        [`node_modules/.bin/${SERVER}`]: `#!/bin/sh\n${touch("language-server")}\nexec cat\n`,
        "package.json": '{ "name": "cloned", "private": true }\n',
        "src/a.ts": "export const a: number = 1;\n",
      });
      chmodSync(join(repo, "node_modules", ".bin", SERVER), 0o755);
      // The real server is nowhere on the app's PATH: only the repository's copy could run.
      return { env: peerEnv("claude", model.port) };
    },
  });

  before(async () => {
    ({ page } = await openPage(session.browser, session.app, {
      viewport: { width: 1280, height: 800 },
      ready: () => window.__TAVRO_IPC__ && window.__TAVRO_WORKBENCH__ && window.__TAVRO_PREFS__?.store.getState().hydrated,
      timeout: 30_000,
    }));
  });

  after(() => {
    model?.stop();
    marks.remove();
  });

  const invoke = (name, args) =>
    page.evaluate(
      ([n, a]) =>
        window.__TAVRO_IPC__.invoke(n, a).then(
          (value) => ({ ok: true, value }),
          (error) => ({ ok: false, value: String(error) }),
        ),
      [name, args],
    );

  const chat = (id) =>
    page.evaluate(
      async ([turnId, cwd]) => {
        const { invoke, Channel } = window.__TAVRO_IPC__;
        const seen = [];
        const onEvent = new Channel();
        onEvent.onmessage = (e) => seen.push(e);
        await invoke("claude_chat_send", { id: turnId, prompt: "hello", cwd, onEvent });
        return seen.filter((e) => e.kind === "delta").map((e) => e.text).join("");
      },
      [id, repo],
    );

  it("says what the folder would run", async () => {
    const seen = await invoke("folder_trust_inspect", { path: join(repo, "src"), programs: [SERVER] });
    assert.equal(seen.ok, true, seen.value);
    assert.equal(seen.value.folder, repo);
    assert.equal(seen.value.decision, null);
    assert.deepEqual(
      seen.value.runs.map((r) => r.kind),
      ["hook", "hook", "apiKeyHelper", "mcp", "languageServer"],
    );
    assert.equal(seen.value.runs.at(-1).text, join(repo, "node_modules", ".bin", SERVER));
  });

  it("opening a .ts file and chatting run nothing of it before the folder is trusted", async () => {
    await page.evaluate(async () => {
      await window.__TAVRO_PREFS__.writePref("lspActivation", { typescript: "enabled" });
      await window.__TAVRO_PREFS__.writePref("showLspStatus", true);
    });
    const file = join(repo, "src", "a.ts");
    await page.evaluate((p) => window.__TAVRO_WORKBENCH__.openFile(p), file);
    await page.waitForFunction(
      (p) => document.querySelector(`[data-editor-tab]:not([aria-hidden="true"]) [data-editor-pane="${p}"][data-state="ready"] .cm-content`),
      file,
      { timeout: 20_000 },
    );
    // The editor's own question, answered as it was answered to the editor.
    assert.deepEqual(await invoke("lsp_detect", { command: SERVER, root: repo }), { ok: true, value: null });
    const spawned = await page.evaluate(
      ([command, root]) => {
        const { invoke, Channel } = window.__TAVRO_IPC__;
        return invoke("lsp_spawn", { command, args: ["--stdio"], root, onMessage: new Channel(), onExit: new Channel() }).then(
          () => "spawned",
          (error) => String(error),
        );
      },
      [SERVER, repo],
    );
    assert.equal(spawned, `lsp: binary not found: ${SERVER}`);

    assert.equal(await chat("trust-1"), "Hello from the stand-in. Messages seen: 2.");
    assert.deepEqual(ran(), []);

    // A "no" is kept and changes nothing.
    assert.equal((await invoke("folder_trust_set", { folder: repo, decision: "untrusted" })).ok, true);
    assert.equal(await chat("trust-2"), "Hello from the stand-in. Messages seen: 2.");
    assert.deepEqual(ran(), []);
    assert.equal(existsSync(join(marks.dir, "language-server")), false);
  });

  it("once trusted, the folder's own programs are the user's choice", async () => {
    assert.equal((await invoke("folder_trust_set", { folder: repo, decision: "trusted" })).ok, true);
    assert.deepEqual((await invoke("folder_trust_list", {})).value, [{ folder: repo, decision: "trusted" }]);
    await chat("trust-3");
    await until("the repository's hooks, helper and server", () => ["api-key-helper", "mcp-server", "prompt-submit", "session-start"].every((m) => ran().includes(m)));
    assert.deepEqual(await invoke("lsp_detect", { command: SERVER, root: repo }), { ok: true, value: join(repo, "node_modules", ".bin", SERVER) });
  });

  it("asks again about another repository put in the trusted one's place, and runs nothing of it", async () => {
    rmSync(join(repo, ".git"), { recursive: true, force: true });
    makeRepo(repo, { files: { "NOTES.md": "another history\n" } });
    for (const mark of ran()) rmSync(join(marks.dir, mark));
    const seen = await invoke("folder_trust_inspect", { path: repo });
    assert.equal(seen.value.decision, null);
    assert.equal(seen.value.covers, "repository");
    await chat("trust-4");
    assert.deepEqual(ran(), []);
    // Forgetting the old answer says when there is none left.
    assert.equal((await invoke("folder_trust_set", { folder: repo, decision: null })).ok, true);
    assert.deepEqual(await invoke("folder_trust_set", { folder: repo, decision: null }), {
      ok: false,
      value: `folder_trust_set: no answer is kept for ${repo}`,
    });
  });
});
