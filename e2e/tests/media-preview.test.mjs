// Media previews end to end: the real page in Chromium over the loopback transport opens an
// image and a sound from a temp project; both load through the local-file route, the sound can
// seek (byte ranges), and the route answers nothing without the token or outside the roots.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { openPage, screenshot, tempDir, useApp } from "../lib/harness.mjs";
import { png, wav } from "../lib/media-fixtures.mjs";
import { writeTree } from "../lib/project.mjs";

const activePreview = (page, kind) => page.locator(`[data-editor-tab]:not([aria-hidden="true"]) [data-file-preview="${kind}"]`);

/** Opens a file and waits until the `tag` element of its `kind` preview shows and `loaded(el)` holds. */
async function openPreview(page, path, kind, tag, loaded) {
  await page.evaluate((p) => window.__TAVRO_WORKBENCH__.openFile(p), path);
  const media = activePreview(page, kind).locator(tag);
  await page.waitForFunction(loaded, await media.elementHandle({ timeout: 15_000 }), { timeout: 15_000 });
  return media;
}

describe("media previews over the loopback transport", () => {
  const session = useApp();
  // Outside every authorized root (the app's HOME, its working folder).
  const outside = tempDir("outside");
  let app;
  let page;
  let problems;
  let project;
  const fileResponses = [];

  before(async () => {
    app = session.app;
    project = join(app.home, "proj");
    writeTree(project, { "media/red square.png": png(40, 30, [220, 30, 30]), "media/tone.wav": wav(4) });
    writeTree(outside.dir, { "secret.png": png(2, 2, [0, 0, 0]) });
    ({ page, problems } = await openPage(session.browser, app, {
      viewport: { width: 1200, height: 800 },
      beforeGoto: (p) =>
        p.on("response", (r) => {
          if (r.url().includes("/local-file/")) fileResponses.push({ url: r.url(), status: r.status(), range: r.request().headers().range ?? null });
        }),
      ready: () => window.__TAVRO_WORKBENCH__ && window.__TAVRO_PREFS__?.store.getState().hydrated,
      timeout: 20_000,
    }));
  });

  after(() => outside.remove());

  it("shows an image at its own size", async () => {
    const img = await openPreview(page, join(project, "media", "red square.png"), "image", "img", (el) => el.complete && el.naturalWidth > 0);
    const size = await img.evaluate((el) => [el.naturalWidth, el.naturalHeight]);
    assert.deepEqual(size, [40, 30]);
    await screenshot(page, "media-preview-image");
  });

  it("plays a sound and seeks in it", async () => {
    const audio = await openPreview(page, join(project, "media", "tone.wav"), "audio", "audio", (el) => el.readyState >= 1 && Number.isFinite(el.duration));
    const duration = await audio.evaluate((el) => el.duration);
    assert.ok(Math.abs(duration - 4) < 0.05, `duration ${duration}`);
    const seeked = await audio.evaluate(
      (el) =>
        new Promise((resolve, reject) => {
          el.addEventListener("seeked", () => resolve(el.currentTime), { once: true });
          el.addEventListener("error", () => reject(new Error(`media error ${el.error?.code}`)), { once: true });
          el.currentTime = 3.5;
        }),
    );
    assert.ok(Math.abs(seeked - 3.5) < 0.05, `seeked to ${seeked}`);
    const ranges = await audio.evaluate((el) => [...Array(el.seekable.length).keys()].map((i) => [el.seekable.start(i), el.seekable.end(i)]));
    assert.ok(ranges.length === 1 && ranges[0][1] > 3.9, `seekable ${JSON.stringify(ranges)}`);
    // The media element asked for byte ranges and got them.
    assert.ok(
      fileResponses.some((r) => r.url.endsWith("/tone.wav") && r.range && r.status === 206),
      JSON.stringify(fileResponses),
    );
  });

  it("serves nothing without the token, outside the roots, or of another kind", async () => {
    const url = (p) => `${app.origin}/~${app.token}/local-file${p.split("/").map(encodeURIComponent).join("/")}`;
    const inPage = (u) => page.evaluate(async (x) => (await fetch(x)).status, u);
    assert.equal(await inPage(url(join(project, "media", "tone.wav"))), 200);
    assert.equal(await inPage(url(join(outside.dir, "secret.png"))), 403);
    writeFileSync(join(project, "notes.txt"), "plain text");
    assert.equal(await inPage(url(join(project, "notes.txt"))), 403);
    assert.equal(await inPage(`${app.origin}/~${app.token}/local-file${project}/media%2F..%2Fnotes.txt`), 400);
    // Another client, without the token or with a wrong one.
    const plain = (p) => `${app.origin}/local-file${p.split("/").map(encodeURIComponent).join("/")}`;
    assert.equal((await fetch(plain(join(project, "media", "tone.wav")))).status, 403);
    assert.equal((await fetch(`${app.origin}/~${"0".repeat(64)}/local-file${project}/media/tone.wav`)).status, 403);
    assert.deepEqual(problems.filter((p) => !/status of 40[03]/.test(p)), []);
  });
});
