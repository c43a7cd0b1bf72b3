// Terminal panes in the real window under Xvfb, with real key and button events: a split down
// shows its divider and the active pane's mark (the screenshot is kept), the keyboard comes back
// to the pane after a menu and after the close question, closing a busy pane asks first, and the
// last shell's exit closes the window by itself.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { repoRoot, tempDir } from "../lib/harness.mjs";
import { distinctColours, readPng } from "../lib/png.mjs";
import { DRIVER_HELPERS, hasXvfb, runWindow } from "../lib/real-window.mjs";

const artifacts = join(repoRoot, "test-artifacts", "desktop");

const DRIVER = String.raw`<!doctype html>
<html class="dark"><head><meta charset="utf-8"><title>Tavro</title></head>
<body><div id="root"></div>
<script type="module">
${DRIVER_HELPERS}
const term = () => window.__TAVRO_TERMINAL__;
const leaves = () => [...document.querySelectorAll('[data-terminal-tab]:not([aria-hidden="true"]) [data-tavro-terminal]')]
  .map((e) => e.getAttribute('data-tavro-terminal'));
const focused = () => document.activeElement?.closest('[data-tavro-terminal]')?.getAttribute('data-tavro-terminal') ?? null;
const centre = (el) => { const r = el.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; };
const busy = async (leaf) => {
  const pty = term().info(leaf)?.ptyId;
  return pty != null && await window.__TAVRO_IPC__.invoke('pty_has_foreground_process', { id: pty });
};
let exited = false;
try {
  await loadApp();
  const top = await waitFor('a terminal pane', 30000, () => leaves()[0]);
  await waitFor('the prompt', 30000, () => term().info(top)?.cwd != null);
  await post('click', centre(document.querySelector('[data-tavro-terminal="' + top + '"]')));
  await waitFor('the keyboard at the pane', 5000, () => focused() === top);

  // Split down with the pane's own button.
  document.querySelector('[data-pane-leaf="' + top + '"] [aria-label^="Split down"]').click();
  const bottom = await waitFor('the second pane', 15000, () => leaves().find((l) => l !== top));
  await waitFor('its prompt', 30000, () => term().info(bottom)?.cwd != null);
  term().write(top, 'echo top-pane-$((1+1))\r');
  term().write(bottom, 'echo bottom-pane-$((2+2))\r');
  await waitFor('the output', 15000, () => /^bottom-pane-4$/m.test(term().buffer(bottom)) && /^top-pane-2$/m.test(term().buffer(top)));
  await sleep(600);
  const divider = document.querySelector('[data-terminal-tab]:not([aria-hidden="true"]) [data-testid="pane-divider"]').getBoundingClientRect();
  const mark = [...document.querySelectorAll('[data-testid="pane-focus-mark"]')].map((m) => m.closest('[data-pane-leaf]').getAttribute('data-pane-leaf'));
  await report('layout', { divider: { width: divider.width, height: divider.height }, mark, bottom, width: innerWidth });
  await report('screenshot', await post('screenshot', 'split-down'));

  // A menu opened with the mouse and closed with Escape gives the keyboard back.
  await post('click', centre(document.querySelector('[aria-label="New tab"]')));
  await waitFor('the new-tab menu', 5000, () => document.querySelector('[role="menu"]'));
  await post('key', { key: 'Escape' });
  await waitFor('the keyboard back after the menu', 5000, () => focused() === bottom);

  // Closing a pane that runs a program asks; Escape keeps it and gives the keyboard back.
  term().write(bottom, 'sleep 60\r');
  await waitFor('the program', 15000, () => busy(bottom));
  document.querySelector('[data-pane-leaf="' + bottom + '"] [aria-label="Close terminal"]').click();
  await waitFor('the question', 5000, () => document.querySelector('[data-testid="dialog-running-pane"]'));
  await post('key', { key: 'Escape' });
  await waitFor('the question gone', 5000, () => !document.querySelector('[data-testid="dialog-running-pane"]'));
  await waitFor('the keyboard back after the question', 5000, () => focused() === bottom);
  await report('kept', { panes: leaves().length, busy: await busy(bottom) });
  document.querySelector('[data-pane-leaf="' + bottom + '"] [aria-label="Close terminal"]').click();
  const anyway = await waitFor('the question again', 5000, () =>
    [...document.querySelectorAll('[data-testid="dialog-running-pane"] button')].find((b) => b.textContent === 'Close Anyway'));
  anyway.click();
  await waitFor('one pane', 10000, () => leaves().length === 1);

  // The last shell of the only tab exits: the window closes by itself.
  await report('done', true);
  exited = true;
  term().write(top, 'exit\r');
} catch (e) {
  await report('failed', String((e && e.stack) || e));
}
if (!exited) await post('close');
</script></body></html>`;

describe("terminal panes in the real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  it("splits down with a divider and a mark, guards a busy pane, and closes with the last shell", async () => {
    const smoke = tempDir("smoke");
    const launch = tempDir("launch");
    const work = tempDir("window");
    try {
      writeFileSync(join(smoke.dir, "panes.html"), DRIVER);
      const shot = join(artifacts, "split-down.png");
      rmSync(shot, { force: true });
      mkdirSync(artifacts, { recursive: true });
      const { ended, steps, output } = await runWindow({
        smokeDir: smoke.dir,
        page: "/__smoke/panes.html",
        launchDir: launch.dir,
        work: work.dir,
        artifacts,
      });
      assert.equal(steps.failed, undefined, `${steps.failed}\n${output}`);
      assert.equal(steps.done, true, output);
      // Closed by the exit of its last shell, through the quit guard.
      assert.deepEqual(ended, { code: 0, signal: null }, output);

      assert.ok(steps.layout.divider.height >= 1, JSON.stringify(steps.layout));
      assert.ok(steps.layout.divider.width > steps.layout.width / 3, JSON.stringify(steps.layout));
      assert.deepEqual(steps.layout.mark, [steps.layout.bottom]);
      assert.deepEqual(steps.kept, { panes: 2, busy: true });
      assert.equal(steps.screenshot, shot);
      assert.ok(existsSync(shot));
      assert.ok(distinctColours(readPng(shot)) > 20);
    } finally {
      smoke.remove();
      launch.remove();
      rmSync(work.dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    }
  });
});
