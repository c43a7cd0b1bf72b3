// The page ↔ native bridge end to end: the real tavro process, its loopback transport, the built
// pages and their IPC layer in Chromium.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launchBrowser, screenshot, startApp, tempDir, watchPage } from "../lib/harness.mjs";

describe("bridge over the loopback transport", () => {
  let app;
  let browser;
  let context;
  const launch = tempDir("launch");

  before(async () => {
    app = await startApp({ args: [launch.dir] });
    browser = await launchBrowser();
    context = await browser.newContext();
  });

  after(async () => {
    await context?.close();
    await browser?.close();
    await app?.stop();
    launch.remove();
  });

  it("writes the page URL with its token to a private file", () => {
    assert.equal(app.urlFileMode, 0o600);
    const url = new URL(app.url);
    assert.equal(url.hostname, "127.0.0.1");
    assert.ok(url.searchParams.get("token"), `no token in ${app.url}`);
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
    await page.goto(`${app.origin}/index.html`);
    await page.waitForFunction(() => window.__TAVRO_IPC__ !== undefined);
    const error = await page.evaluate(() => window.__TAVRO_IPC__.invoke("nope").then(
      (value) => `resolved with ${JSON.stringify(value)}`,
      (err) => err,
    ));
    assert.equal(error, "Command nope not found");
    await page.close();
  });

  /** A main page and a settings page, each recording the payloads of "e2e:<name>" it hears. */
  async function twoListeningPages(name) {
    const main = await context.newPage();
    const settings = await context.newPage();
    const problems = [...watchPage(main), ...watchPage(settings)];
    await main.goto(`${app.origin}/index.html`);
    await settings.goto(`${app.origin}/settings.html`);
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

  it("refuses a browser that does not carry the token", async () => {
    const stranger = await browser.newContext();
    const page = await stranger.newPage();
    const response = await page.goto(`${app.origin}/index.html`);
    assert.ok(response && response.status() >= 400, `status ${response?.status()}`);
    const ipc = await page.evaluate(async () => {
      const r = await fetch("/ipc/get_launch_dir", { method: "POST", body: "{}", headers: { "Content-Type": "application/json" } });
      return r.status;
    });
    assert.ok(ipc >= 400, `ipc status ${ipc}`);
    await stranger.close();
  });
});
