// The real window under Xvfb: the built main page runs in WebKitGTK with a live terminal, and the
// window's own pixels are saved and checked. The shell's smoke tools (TAVRO_SMOKE_DIR) serve a
// small driver page that loads the app's own scripts, so the page is the app itself.
import assert from "node:assert/strict";
import { basename, join } from "node:path";
import { describe, it } from "node:test";
import { repoRoot } from "../lib/harness.mjs";
import { checkScreenshot, driverPage, hasXvfb, withWindow } from "../lib/real-window.mjs";

const artifacts = join(repoRoot, "test-artifacts", "workbench");

// Waits for the first terminal to show a prompt, runs a command in it, takes the window's
// screenshot and closes the window.
const DRIVER = driverPage(String.raw`
await drive(async () => {
  const leaf = await firstTerminal();
  term().write(leaf, 'echo tavro-window-$((6*7))\r');
  await waitFor('the output', 15000, () => /^tavro-window-42$/m.test(term().buffer(leaf)));
  await painted();
  await report('screenshot', await post('screenshot', 'workbench'));
  await report('buffer', term().buffer(leaf));
  await report('info', { ...term().info(leaf), title: document.title, graphics: window.__TAVRO_GRAPHICS__,
    frame: !!q('[data-testid="main-frame"]'),
    statusBar: !!q('[data-testid="status-bar"]') });
});
`);

describe("the workbench in a real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  it("shows the frame and a live terminal, and the screenshot is not blank", () =>
    withWindow({ name: "workbench", artifacts }, async (w) => {
      // The idle window passed its quit guard and ended normally.
      const { steps } = await w.runClean({ driver: DRIVER, shots: ["workbench"] });

      assert.match(steps.buffer, /^tavro-window-42$/m);
      assert.equal(steps.info.frame, true);
      assert.equal(steps.info.statusBar, true);
      assert.equal(steps.info.exitCode, null);
      // Nothing forces it (no settings, no environment): the app finds no acceleration under
      // Xvfb, so the terminal draws with its DOM renderer and the web view does not composite.
      assert.equal(steps.info.renderer, "dom");
      assert.equal(steps.info.graphics.accelerated, false);
      assert.ok(["no-device", "software"].includes(steps.info.graphics.reason), JSON.stringify(steps.info.graphics));
      assert.equal(steps.info.cwd, w.launch);
      assert.equal(steps.info.title, basename(w.launch));
      assert.equal(steps.screenshot, w.shot("workbench"));
      checkScreenshot(w.shot("workbench"), { minWidth: 800, minHeight: 500, moreColoursThan: 20 });
    }));
});
