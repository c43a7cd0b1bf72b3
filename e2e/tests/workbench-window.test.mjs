// The real window under Xvfb: the built main page runs in WebKitGTK with a live terminal, and the
// window's own pixels are saved and checked. The shell's smoke tools (TAVRO_SMOKE_DIR) serve a
// small driver page that loads the app's own scripts, so the page is the app itself.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";
import { describe, it } from "node:test";
import { buildDir, repoRoot, tempDir } from "../lib/harness.mjs";
import { distinctColours, readPng } from "../lib/png.mjs";
import { DRIVER_HELPERS, hasXvfb, runWindow } from "../lib/real-window.mjs";

const artifacts = join(repoRoot, "test-artifacts", "workbench");

// Loads the app's scripts and styles from the built index.html, waits for the first terminal to
// show a prompt, runs a command in it, takes the window's screenshot and closes the window.
const DRIVER = String.raw`<!doctype html>
<html class="dark"><head><meta charset="utf-8"><title>Tavro</title></head>
<body><div id="root"></div>
<script type="module">
${DRIVER_HELPERS}
try {
  await loadApp();
  const leaf = await waitFor('a terminal pane', 30000, () =>
    document.querySelector('[data-tavro-terminal]')?.getAttribute('data-tavro-terminal'));
  const term = () => window.__TAVRO_TERMINAL__;
  await waitFor('the prompt', 30000, () => term()?.buffer(leaf).trim().length > 0);
  term().write(leaf, 'echo tavro-window-$((6*7))\r');
  await waitFor('the output', 15000, () => /^tavro-window-42$/m.test(term().buffer(leaf)));
  // Two frames for the rows to paint.
  await sleep(600);
  await report('screenshot', await post('screenshot', 'workbench'));
  await report('buffer', term().buffer(leaf));
  await report('info', { ...term().info(leaf), title: document.title,
    frame: !!document.querySelector('[data-testid="main-frame"]'),
    statusBar: !!document.querySelector('[data-testid="status-bar"]') });
  await report('done', true);
} catch (e) {
  await report('failed', String((e && e.stack) || e));
}
await post('close');
</script></body></html>`;


describe("the workbench in a real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  it("shows the frame and a live terminal, and the screenshot is not blank", async () => {
    assert.ok(existsSync(join(buildDir, "tavro")), "build the native side first");
    const smoke = tempDir("smoke");
    const launch = tempDir("launch");
    const work = tempDir("window");
    try {
      writeFileSync(join(smoke.dir, "workbench.html"), DRIVER);
      const shot = join(artifacts, "workbench.png");
      rmSync(shot, { force: true });
      mkdirSync(artifacts, { recursive: true });

      const { ended, steps, output } = await runWindow({
        smokeDir: smoke.dir,
        page: "/__smoke/workbench.html",
        launchDir: launch.dir,
        work: work.dir,
        artifacts,
      });
      assert.equal(steps.failed, undefined, `${steps.failed}\n${output}`);
      assert.equal(steps.done, true, output);
      // The idle window passed its quit guard and ended normally.
      assert.deepEqual(ended, { code: 0, signal: null }, output);

      assert.match(steps.buffer, /^tavro-window-42$/m);
      assert.equal(steps.info.frame, true);
      assert.equal(steps.info.statusBar, true);
      assert.equal(steps.info.exitCode, null);
      assert.equal(steps.info.renderer, "dom");
      assert.equal(steps.info.cwd, launch.dir);
      assert.equal(steps.info.title, basename(launch.dir));
      assert.equal(steps.screenshot, shot);

      const image = readPng(shot);
      assert.ok(image.width >= 800 && image.height >= 500, `${image.width}x${image.height}`);
      const colours = distinctColours(image);
      // A blank or single-colour window has a handful; text and chrome give many more.
      assert.ok(colours > 20, `only ${colours} colours in ${shot}`);
    } finally {
      smoke.remove();
      launch.remove();
      // The web view's helper processes may still be finishing their cache writes.
      rmSync(work.dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    }
  });
});
