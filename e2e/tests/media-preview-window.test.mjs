// Media previews in the real window under Xvfb: WebKitGTK loads an image, a sound and a PDF
// through the in-window transport's local-file route, and the window's pixels are kept.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { buildDir, repoRoot, tempDir } from "../lib/harness.mjs";
import { pdf, png, wav } from "../lib/media-fixtures.mjs";
import { DRIVER_HELPERS, hasXvfb, runWindow } from "../lib/real-window.mjs";

const artifacts = join(repoRoot, "test-artifacts", "media-preview");

const driver = (files) => String.raw`<!doctype html>
<html class="dark"><head><meta charset="utf-8"><title>Tavro</title></head>
<body><div id="root"></div>
<script type="module">
${DRIVER_HELPERS}
const FILES = ${JSON.stringify(files)};
const shown = (kind) => document.querySelector('[data-editor-tab]:not([aria-hidden="true"]) [data-file-preview="' + kind + '"]');
try {
  await loadApp();
  await waitFor('the workbench', 30000, () => window.__TAVRO_WORKBENCH__ && document.querySelector('[data-testid="main-frame"]'));
  await waitFor('the preferences', 30000, () => window.__TAVRO_PREFS__?.store.getState().hydrated);

  window.__TAVRO_WORKBENCH__.openFile(FILES.image);
  const img = await waitFor('the image', 20000, () => { const el = shown('image')?.querySelector('img'); return el && el.complete && el.naturalWidth > 0 && el; });
  await report('image', [img.naturalWidth, img.naturalHeight]);
  await sleep(300);
  await report('imageShot', await post('screenshot', 'image-preview'));
  // Without this run's key the route answers nothing.
  await report('noKey', (await fetch('/local-file' + FILES.image)).status);

  window.__TAVRO_WORKBENCH__.openFile(FILES.audio);
  const audio = await waitFor('the audio element', 20000, () => shown('audio')?.querySelector('audio') ?? (shown('none') && 'none'));
  if (audio === 'none') throw new Error('the audio fell back to the notice');
  await waitFor('the audio metadata', 20000, () => audio.error || (audio.readyState >= 1 && Number.isFinite(audio.duration)));
  if (audio.error) throw new Error('audio error ' + audio.error.code + ' ' + audio.error.message);
  await report('duration', audio.duration);
  const seeked = await new Promise((resolve) => {
    audio.addEventListener('seeked', () => resolve(audio.currentTime), { once: true });
    audio.addEventListener('error', () => resolve('error ' + audio.error?.code), { once: true });
    audio.currentTime = 3.5;
  });
  await report('seeked', seeked);

  window.__TAVRO_WORKBENCH__.openFile(FILES.pdf);
  const frame = await waitFor('the pdf frame', 20000, () => shown('pdf')?.querySelector('iframe'));
  // WebKitGTK shows a PDF with its own viewer (PDF.js) inside the frame.
  // WebKitGTK hands a PDF to its own viewer (PDF.js), in a frame of its own inside ours.
  const viewer = await waitFor('the pdf viewer', 20000, () => frame.contentDocument?.querySelector('iframe[src^="webkit-pdfjs-viewer:"]'));
  await report('pdfViewer', viewer.getAttribute('src').split('?')[0]);
  await sleep(3000);
  await report('pdfShot', await post('screenshot', 'pdf-preview'));
  await report('done', true);
} catch (e) {
  await post('screenshot', 'failure');
  await report('failed', String(e) + ' | ' + (e && e.stack));
}
await post('close');
</script></body></html>`;

describe("media previews in a real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  it("shows an image, plays and seeks a sound, and frames a PDF", async () => {
    assert.ok(existsSync(join(buildDir, "tavro")), "build the native side first");
    const smoke = tempDir("media-smoke");
    const work = tempDir("media-window");
    try {
      const project = join(work.dir, "home", "proj");
      mkdirSync(project, { recursive: true });
      const files = { image: join(project, "red.png"), audio: join(project, "tone.wav"), pdf: join(project, "doc.pdf") };
      writeFileSync(files.image, png(40, 30, [220, 30, 30]));
      writeFileSync(files.audio, wav(4));
      writeFileSync(files.pdf, pdf("Hello from a PDF"));
      writeFileSync(join(smoke.dir, "media.html"), driver(files));
      mkdirSync(artifacts, { recursive: true });
      const { steps, output } = await runWindow({ smokeDir: smoke.dir, page: "/__smoke/media.html", launchDir: project, work: work.dir, artifacts, });
      assert.equal(steps.failed, undefined, `${steps.failed}\n${output}`);
      assert.equal(steps.done, true, output);
      assert.deepEqual(steps.image, [40, 30]);
      assert.equal(steps.noKey, 403);
      assert.ok(Math.abs(steps.duration - 4) < 0.05, `duration ${steps.duration}`);
      assert.ok(typeof steps.seeked === "number" && Math.abs(steps.seeked - 3.5) < 0.05, `seeked ${steps.seeked}`);
      assert.equal(steps.pdfViewer, "webkit-pdfjs-viewer://pdfjs/web/viewer.html");
      assert.equal(steps.pdfShot, join(artifacts, "pdf-preview.png"));
    } finally {
      smoke.remove();
      rmSync(work.dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    }
  });
});
