// Media previews in the real window under Xvfb: WebKitGTK loads an image, a sound and a PDF
// through the in-window transport's local-file route, and the window's pixels are kept.
import assert from "node:assert/strict";
import { join } from "node:path";
import { describe, it } from "node:test";
import { repoRoot } from "../lib/harness.mjs";
import { pdf, png, wav } from "../lib/media-fixtures.mjs";
import { writeTree } from "../lib/project.mjs";
import { driverPage, hasXvfb, withWindow } from "../lib/real-window.mjs";

const artifacts = join(repoRoot, "test-artifacts", "media-preview");

const driver = (files) => driverPage(String.raw`
const FILES = ${JSON.stringify(files)};
const shown = (kind) => q('[data-editor-tab]:not([aria-hidden="true"]) [data-file-preview="' + kind + '"]');
await drive(async () => {
  await workbenchReady();

  window.__TAVRO_WORKBENCH__.openFile(FILES.image);
  const img = await waitFor('the image', 20000, () => { const el = shown('image')?.querySelector('img'); return el && el.complete && el.naturalWidth > 0 && el; });
  await report('image', [img.naturalWidth, img.naturalHeight]);
  await painted();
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
  // WebKitGTK hands a PDF to its own viewer (PDF.js), in a frame of its own inside ours. The
  // viewer is another origin, and on a busy machine its frame can have loaded before a look finds
  // it: what shows that it works is its drawing.
  const viewer = await waitFor('the pdf viewer', 20000, () => frame.contentDocument?.querySelector('iframe[src^="webkit-pdfjs-viewer:"]'), 5);
  await report('pdfViewer', viewer.getAttribute('src').split('?')[0]);
  // The page's text: a band below the viewer's toolbar, where the line of text lands, shows many
  // shades (the glyphs' edges) once it is drawn; the backdrop and a blank page few.
  const box = shown('pdf').getBoundingClientRect();
  const band = { x: Math.round(box.left), y: Math.round(box.top + 60), width: Math.round(box.width), height: 140 };
  await waitFor('the pdf text', 20000, async () => (await post('colours', band)) > 8);
  await report('pdfShot', await post('screenshot', 'pdf-preview'));
}, async () => {
  await post('screenshot', 'failure');
  return '';
});
`);

describe("media previews in a real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  it("shows an image, plays and seeks a sound, and frames a PDF", () =>
    withWindow({ name: "media", artifacts }, async (w) => {
      const project = join(w.home, "proj");
      const files = { image: join(project, "red.png"), audio: join(project, "tone.wav"), pdf: join(project, "doc.pdf") };
      writeTree(project, { "red.png": png(40, 30, [220, 30, 30]), "tone.wav": wav(4), "doc.pdf": pdf("Hello from a PDF") });
      const { steps } = await w.run({ driver: driver(files), launchDir: project, shots: ["pdf-preview"] });
      assert.deepEqual(steps.image, [40, 30]);
      assert.equal(steps.noKey, 403);
      assert.ok(Math.abs(steps.duration - 4) < 0.05, `duration ${steps.duration}`);
      assert.ok(typeof steps.seeked === "number" && Math.abs(steps.seeked - 3.5) < 0.05, `seeked ${steps.seeked}`);
      assert.equal(steps.pdfViewer, "webkit-pdfjs-viewer://pdfjs/web/viewer.html");
      assert.equal(steps.pdfShot, w.shot("pdf-preview"));
    }));
});
