// The page ↔ native bridge end to end: the real tavro process, its loopback transport, the built
// pages and their IPC layer in Chromium.
import assert from "node:assert/strict";
import { before, describe, it } from "node:test";
import { screenshot, useApp, watchPage, TEST_HOOKS_MARK } from "../lib/harness.mjs";

describe("bridge over the loopback transport", () => {
  const session = useApp({ launch: "launch" });
  let app;
  let context;
  let launch;

  before(async () => {
    ({ app, launch } = session);
    context = await session.browser.newContext();
  });

  it("writes the page URL with its token to a private file", () => {
    assert.equal(app.urlFileMode, 0o600);
    const url = new URL(app.writtenUrl);
    assert.equal(url.hostname, "127.0.0.1");
    // In the fragment, which the browser never sends to a server.
    assert.equal(url.search, "");
    assert.match(url.hash, /^#token=[0-9a-f]{64}$/);
  });

  it("serves the main page, which shows the launch directory from the command line", async () => {
    const page = await context.newPage();
    const problems = watchPage(page);
    await page.goto(app.url);
    const dir = page.getByTestId("launch-dir");
    await page.locator('[data-testid="launch-dir"]:not([data-state="loading"])').waitFor({ timeout: 10_000 });
    await screenshot(page, "main-page");
    assert.equal(await page.locator("h1").textContent(), "Tavro");
    assert.equal(await dir.getAttribute("data-state"), "done", `page problems: ${problems.join("; ")}`);
    assert.equal(await dir.textContent(), launch.dir);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("rejects an unknown command with its error text", async () => {
    const page = await context.newPage();
    await page.goto(app.page("/index.html"));
    await page.waitForFunction(() => window.__TAVRO_IPC__ !== undefined);
    const error = await page.evaluate(() => window.__TAVRO_IPC__.invoke("nope").then(
      (value) => `resolved with ${JSON.stringify(value)}`,
      (err) => err,
    ));
    assert.equal(error, "Command nope not found");
    await page.close();
  });

  it("answers a sync and an async command and gives the exact argument-error text", async () => {
    const page = await context.newPage();
    const problems = watchPage(page);
    await page.goto(app.page("/index.html"));
    await page.waitForFunction(() => window.__TAVRO_IPC__ !== undefined);
    const result = await page.evaluate(async (dir) => {
      const ipc = window.__TAVRO_IPC__;
      const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
      return {
        // async: authorizes the folder and answers its display path
        authorize: await settle(ipc.invoke("workspace_authorize", { path: dir })),
        // sync, in call order
        stat: await settle(ipc.invoke("fs_stat", { path: dir, extra: true })),
        missingKey: await settle(ipc.invoke("workspace_authorize", {})),
        nullKey: await settle(ipc.invoke("fs_stat", { path: null })),
      };
    }, launch.dir);
    assert.deepEqual(result.authorize, { ok: launch.dir });
    assert.equal(result.stat.ok?.kind, "dir");
    assert.deepEqual(result.missingKey, {
      err: "invalid args `path` for command `workspace_authorize`: command workspace_authorize missing required key path",
    });
    assert.deepEqual(result.nullKey, {
      err: "invalid args `path` for command `fs_stat`: invalid type: null, expected a string",
    });
    // The browser logs each rejected call's 400 answer; nothing else may go wrong.
    assert.deepEqual(problems.filter((p) => !p.includes("status of 400")), []);
    await page.close();
  });

  it("streams a terminal's output on a channel and writes raw input to it", async () => {
    const page = await context.newPage();
    await page.goto(app.page("/index.html"));
    await page.waitForFunction(() => window.__TAVRO_IPC__ !== undefined);
    const result = await page.evaluate(async (dir) => {
      const { invoke, Channel } = window.__TAVRO_IPC__;
      const decoder = new TextDecoder();
      let output = "";
      const onData = new Channel();
      const onExit = new Channel();
      onData.onmessage = (bytes) => { output += decoder.decode(bytes, { stream: true }); };
      const exited = new Promise((resolve) => { onExit.onmessage = resolve; });
      const id = await invoke("pty_open", {
        cols: 80, rows: 24, cwd: dir, shell: "/bin/bash", onData, onExit,
      });
      const write = (text) => invoke("pty_write", new TextEncoder().encode(text),
                                     { headers: { "x-pty-id": String(id) } });
      await write("echo hel''lo; exit 3\r");
      const code = await exited;
      return { output, code };
    }, launch.dir);
    assert.match(result.output, /hello/);
    assert.equal(result.code, 3);
    await page.close();
  });

  /** A main page and a settings page, each recording the payloads of "e2e:<name>" it hears. */
  async function twoListeningPages(name) {
    const main = await context.newPage();
    const settings = await context.newPage();
    const problems = [...watchPage(main), ...watchPage(settings)];
    await main.goto(app.page("/index.html"));
    await settings.goto(app.page("/settings.html"));
    for (const page of [main, settings]) {
      await page.waitForFunction(() => window.__TAVRO_IPC__ !== undefined);
      await page.evaluate(async (event) => {
        window.__heard = [];
        await window.__TAVRO_IPC__.listen(event, (e) => window.__heard.push(e.payload));
      }, `e2e:${name}`);
    }
    const heard = (page) => page.evaluate(() => window.__heard);
    const close = async () => {
      await main.close();
      await settings.close();
    };
    return { main, settings, problems, heard, close };
  }

  it("carries an event emitted by one page to another page, and back to the emitter", async () => {
    const { main, settings, problems, heard, close } = await twoListeningPages("broadcast");
    await main.evaluate(() => window.__TAVRO_IPC__.emit("e2e:broadcast", { from: "main", n: 1 }));
    await settings.waitForFunction(() => window.__heard.length >= 1, null, { timeout: 10_000 });
    await main.waitForFunction(() => window.__heard.length >= 1, null, { timeout: 10_000 });
    await screenshot(settings, "settings-page");
    assert.deepEqual(await heard(settings), [{ from: "main", n: 1 }]);
    assert.deepEqual(await heard(main), [{ from: "main", n: 1 }]);
    assert.deepEqual(problems, []);
    await close();
  });

  it("delivers emitTo only to the pages of the target window", async () => {
    const { main, settings, problems, heard, close } = await twoListeningPages("targeted");
    await main.evaluate(() => window.__TAVRO_IPC__.emitTo("settings", "e2e:targeted", "for settings"));
    await main.evaluate(() => window.__TAVRO_IPC__.emit("e2e:targeted", "for all"));
    await settings.waitForFunction(() => window.__heard.length >= 2, null, { timeout: 10_000 });
    await main.waitForFunction(() => window.__heard.length >= 1, null, { timeout: 10_000 });
    assert.deepEqual(await heard(settings), ["for settings", "for all"]);
    // Each connection keeps the order of emission, so main has seen all it will by the broadcast.
    assert.deepEqual(await heard(main), ["for all"]);
    assert.deepEqual(problems, []);
    await close();
  });

  it("keeps its access when the page is reloaded", async () => {
    const page = await context.newPage();
    const problems = watchPage(page);
    await page.goto(app.page("/index.html"));
    await page.waitForFunction(() => window.__TAVRO_IPC__ !== undefined);
    assert.doesNotMatch(page.url(), /token=/);
    await page.reload();
    await page.waitForFunction(() => window.__TAVRO_IPC__ !== undefined);
    // Calls and the event connection both still get in.
    const dir = await page.evaluate(() => window.__TAVRO_IPC__.invoke("workspace_current_dir"));
    assert.equal(typeof dir, "string");
    await page.evaluate(async () => {
      window.__heard = [];
      await window.__TAVRO_IPC__.listen("e2e:reloaded", ({ payload }) => window.__heard.push(payload));
      await window.__TAVRO_IPC__.emit("e2e:reloaded", 7);
    });
    await page.waitForFunction(() => window.__heard.length === 1, null, { timeout: 10_000 });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("refuses a browser that does not carry the token", async () => {
    const stranger = await session.browser.newContext();
    const page = await stranger.newPage();
    // The pages are public; what they may do is not.
    await page.goto(`${app.origin}/index.html`);
    assert.equal(new URL(page.url()).hash, "");
    const ipc = await page.evaluate(async () => {
      const r = await fetch("/ipc/get_launch_dir", { method: "POST", body: "{}", headers: { "Content-Type": "application/json" } });
      return r.status;
    });
    assert.equal(ipc, 403);
    // A page given the token keeps it in memory only: the address bar no longer shows it.
    const own = await context.newPage();
    await own.goto(app.url);
    await own.waitForFunction(() => window.__TAVRO_IPC__ !== undefined);
    assert.equal(new URL(own.url()).hash, `#${TEST_HOOKS_MARK}`);
    assert.deepEqual(await own.context().cookies(), []);
    await own.close();
    await stranger.close();
  });
});
