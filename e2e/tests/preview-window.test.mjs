// The web preview in the real window under Xvfb (WebKitGTK and the in-window transport): a page of
// a server the test starts on 127.0.0.1 is shown in a preview tab; it tries the app's commands,
// the app's page and the app's own frame, and gets none of them. The tab's screenshot is kept.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { repoRoot } from "../lib/harness.mjs";
import { checkScreenshot, driverPage, hasXvfb, withWindow } from "../lib/real-window.mjs";
import { startSite } from "../lib/preview-site.mjs";

const artifacts = join(repoRoot, "test-artifacts", "preview");

const driver = (pageUrl) => driverPage(String.raw`
const GDK_NAMES = { ':': 'colon', '/': 'slash', '.': 'period', '-': 'minus', '?': 'question', '=': 'equal' };
const keysOf = (text) => [...text].map((ch) => ({ key: GDK_NAMES[ch] ?? ch }));
const messages = [];
window.addEventListener('message', (e) => messages.push(e.data));
const visibleView = () => q('[data-preview-tab]:not([aria-hidden="true"])') && [...qa('[data-testid="preview-view"]')].find((v) => !v.closest('[aria-hidden="true"]'));
await drive(async () => {
  await workbenchReady();
  await firstTerminal();
  await waitFor('the window on screen', 20000, async () => (await post('windows')).some((w) => w.label === 'main' && w.visible));
  await post('click', await stableCentre(await waitFor('the new-tab button', 10000, () => q('button[aria-label="New tab"]'))));
  await post('click', centre(await waitFor('the preview entry', 10000, () => q('[data-action="tab.newPreview"]'))));
  await waitFor('the focused address bar', 10000, () => document.activeElement?.getAttribute('data-testid') === 'preview-address');
  await post('keys', [...keysOf(${JSON.stringify(pageUrl)}), { key: 'Return' }]);
  const frame = await waitFor('the preview frame', 20000, () => visibleView()?.querySelector('[data-testid="preview-frame"]'));
  await report('sandbox', frame.getAttribute('sandbox'));
  const results = await waitFor('the page to finish its attempts', 30000, () => messages.find((m) => m && m.kind === 'results'));
  await report('results', results.results);
  // The frames the page made inside its own: an app page there would be readable from here.
  const inner = [];
  for (let i = 0; i < frame.contentWindow.frames.length; i++) {
    let href;
    try { href = frame.contentWindow.frames[i].location.href; } catch (e) { href = 'unreadable'; }
    inner.push(href);
  }
  await report('inner', inner);
  await report('parentUrl', location.href);
  await sleep(500);
  await painted();
  await report('shot', await post('screenshot', 'preview-tab'));
}, async () => {
  await post('screenshot', 'failure');
  return JSON.stringify(messages);
});
`);

describe("web preview in a real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  let site;
  before(async () => {
    site = await startSite(() => "tavro://localhost/index.html");
  });
  after(() => site?.stop());

  it("shows the page and leaves it no way into the app", () =>
    withWindow({ name: "preview", artifacts }, async (w) => {
      const pageUrl = `${site.origin}/page.html`;
      const { steps, output } = await w.run({ driver: driver(pageUrl), shots: ["preview-tab"] });
      assert.equal(steps.sandbox, "allow-scripts allow-same-origin allow-forms allow-downloads");
      const r = steps.results;
      for (const key of ["fetchPost", "parentHref", "parentDocument", "parentIpc"]) assert.match(String(r[key]), /^threw/, `${key}: ${r[key]}`);
      assert.equal(r.popup, "null");
      // No frame inside the preview holds the app's page: neither through a redirect nor asked directly.
      assert.equal(steps.inner.length, 4, JSON.stringify(steps.inner));
      for (const href of steps.inner) assert.ok(!String(href).startsWith("tavro:"), JSON.stringify(steps.inner));
      assert.ok(steps.parentUrl.startsWith("tavro://localhost/__smoke/driver.html"), steps.parentUrl);
      assert.ok(!site.asked.includes("/away"), site.asked.join(" "));
      // Every command the page tried was refused; none ran for it.
      const calls = output
        .split("\n")
        .filter((l) => l.startsWith("SMOKE "))
        .map((l) => { try { return JSON.parse(l.slice(6)); } catch { return null; } })
        .filter((c) => c && c.kind !== "step" && ["workspace_current_dir", "pty_close_all"].includes(c.name));
      assert.ok(calls.length >= 1, output.slice(-4000));
      // The app's page ran once, in the window: its start-up call came once, from the app.
      assert.equal(calls.filter((c) => c.app_document && c.name === "pty_close_all").length, 1, JSON.stringify(calls));
      for (const c of calls.filter((c) => !c.app_document)) {
        assert.equal(c.status, 400, JSON.stringify(c));
        assert.match(String(c.body), /not allowed by ACL/);
      }
      assert.equal(steps.shot, w.shot("preview-tab"));
      checkScreenshot(w.shot("preview-tab"), { minWidth: 700, moreColoursThan: 20 });
    }));
});
