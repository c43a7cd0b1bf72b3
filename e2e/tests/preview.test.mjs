// The web preview end to end: the real page in Chromium against the real native process over its
// loopback transport, previewing a page of an HTTP server the test starts on 127.0.0.1. That page
// is another origin and tries every way it has to reach the app's commands; none may work.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { openPage, screenshot, useApp } from "../lib/harness.mjs";
import { startSite } from "../lib/preview-site.mjs";
import { checkScreenshot } from "../lib/real-window.mjs";

describe("web preview", () => {
  const session = useApp({ launch: "preview" });
  let site;
  let page;
  let problems;

  before(async () => {
    site = await startSite(() => `${session.app.origin}/index.html`);
    ({ page, problems } = await openPage(session.browser, session.app, {
      viewport: { width: 1280, height: 800 },
      ready: () => document.querySelector('[data-testid="content-host"]') !== null,
    }));
  });
  after(() => site?.stop());

  const address = () => page.locator('[data-testid="preview-view"]:visible [data-testid="preview-address"]');

  async function submit(url) {
    await address().fill(url);
    await address().press("Enter");
  }

  it("opens a preview tab from the new-tab menu with its address bar focused", async () => {
    await page.getByRole("button", { name: "New tab" }).click();
    await page.locator('[data-action="tab.newPreview"]').click();
    await page.waitForFunction(() => document.activeElement?.getAttribute("data-testid") === "preview-address");
    await page.getByText("Nothing to preview yet").waitFor();
  });

  it("refuses the app's own address and anything but http and https", async () => {
    for (const url of [session.app.origin + "/", `http://localhost:${new URL(session.app.origin).port}/index.html`, "about:blank", "javascript:alert(1)"]) {
      await submit(url);
      const error = page.locator('[data-testid="preview-error"]');
      await error.waitFor();
      assert.match(await error.textContent(), /own address|Only http:\/\/ and https:\/\//, url);
      assert.equal(await page.locator('[data-testid="preview-frame"]').count(), 0, url);
    }
    await submit("");
    assert.match(await page.locator('[data-testid="preview-error"]').textContent(), /Enter a URL or pick a port preset\./);
  });

  it("shows a local page whose every attempt at the app's commands fails", async () => {
    await submit(`${site.origin}/page.html?app=${encodeURIComponent(session.app.origin)}`);
    assert.equal(await page.locator('[data-testid="preview-error"]').count(), 0);
    const frame = await waitForFrame(page, (f) => f.url().startsWith(`${site.origin}/page.html`));
    await frame.waitForFunction(() => window.__results !== undefined, null, { timeout: 20_000 });
    const results = await frame.evaluate(() => window.__results);
    // No readable answer and no open socket; the parent is out of reach; no window opens.
    assert.match(String(results.fetchPost), /^threw/);
    assert.equal(results.fetchNoCors, "opaque");
    assert.equal(results.socket, "closed");
    for (const key of ["parentHref", "parentDocument", "parentIpc"]) assert.match(String(results[key]), /^threw SecurityError/, key);
    assert.equal(results.popup, "null");
    assert.match(String(results.topNavigation), /^threw|no error/);
    // The form's answer is the server's refusal, not a command's result.
    if (results.form === "submitted") {
      const sink = page.frames().find((f) => f.name() === "sink");
      const text = await sink.evaluate(() => document.body?.textContent ?? "").catch(() => "");
      assert.ok(!text.includes(session.launch.dir), text);
    }
    // The app's page stayed where it was.
    assert.ok(page.url().startsWith(session.app.origin), page.url());
    assert.ok(!site.asked.includes("/away"), site.asked.join(" "));
    await page.waitForTimeout(300);
    checkScreenshot(await screenshot(page, "preview-tab"), { minWidth: 1000, moreColoursThan: 20 });
  });

  it("never holds the app's page in the frame, even through a redirect", async () => {
    await submit(`${site.origin}/to-app`);
    // Let the redirect and the frame's load run their course.
    await waitForFrame(page, (f) => f !== page.mainFrame() && !f.url().startsWith(`${site.origin}/page.html`) && f.url() !== "about:blank");
    const appFrames = page.frames().filter((f) => f !== page.mainFrame() && f.url().startsWith(session.app.origin) && f.name() !== "sink");
    for (const f of appFrames) {
      // A frame at the app's address holds no app page (the browser refused to show it).
      assert.equal(await f.evaluate(() => typeof window.__TAVRO_IPC__).catch(() => "unreachable"), "undefined");
      assert.equal(await f.evaluate(() => document.querySelector('[data-testid="content-host"]')).catch(() => null), null);
    }
    assert.ok(site.asked.includes("/to-app"));
    assert.deepEqual(problems.filter((p) => p.startsWith("pageerror")), []);
  });
});

async function waitForFrame(page, test, timeout = 15_000) {
  const end = Date.now() + timeout;
  for (;;) {
    const frame = page.frames().find(test);
    if (frame) return frame;
    if (Date.now() > end) throw new Error(`no such frame among ${page.frames().map((f) => f.url()).join(", ")}`);
    await page.waitForTimeout(100);
  }
}
