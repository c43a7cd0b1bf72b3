// Terminal panes in the real window under Xvfb, with real key and button events: a split down
// shows its divider and the active pane's mark (the screenshot is kept), the keyboard comes back
// to the pane after a menu and after the close question, closing a busy pane asks first, and the
// last shell's exit closes the window by itself.
import assert from "node:assert/strict";
import { join } from "node:path";
import { describe, it } from "node:test";
import { repoRoot } from "../lib/harness.mjs";
import { checkScreenshot, driverPage, hasXvfb, withWindow } from "../lib/real-window.mjs";

const artifacts = join(repoRoot, "test-artifacts", "desktop");

const DRIVER = driverPage(String.raw`
const leaves = () => qa('[data-terminal-tab]:not([aria-hidden="true"]) [data-tavro-terminal]').map((e) => e.getAttribute('data-tavro-terminal'));
const focused = () => document.activeElement?.closest('[data-tavro-terminal]')?.getAttribute('data-tavro-terminal') ?? null;
const busy = async (leaf) => {
  const pty = term().info(leaf)?.ptyId;
  return pty != null && await window.__TAVRO_IPC__.invoke('pty_has_foreground_process', { id: pty });
};
await drive(async () => {
  const top = await firstTerminal();
  await clickReleased(centre(q('[data-tavro-terminal="' + top + '"]')));
  await waitFor('the keyboard at the pane', 30000, () => focused() === top);

  // Split down with the pane's own button.
  q('[data-pane-leaf="' + top + '"] [aria-label^="Split down"]').click();
  const bottom = await waitFor('the second pane', 15000, () => leaves().find((l) => l !== top));
  await waitFor('its prompt', 30000, () => term().info(bottom)?.cwd != null);
  term().write(top, 'echo top-pane-$((1+1))\r');
  term().write(bottom, 'echo bottom-pane-$((2+2))\r');
  await waitFor('the output', 15000, () => /^bottom-pane-4$/m.test(term().buffer(bottom)) && /^top-pane-2$/m.test(term().buffer(top)));
  await painted();
  const divider = q('[data-terminal-tab]:not([aria-hidden="true"]) [data-testid="pane-divider"]').getBoundingClientRect();
  const mark = qa('[data-testid="pane-focus-mark"]').map((m) => m.closest('[data-pane-leaf]').getAttribute('data-pane-leaf'));
  await report('layout', { divider: { width: divider.width, height: divider.height }, mark, bottom, width: innerWidth });
  await report('screenshot', await post('screenshot', 'split-down'));

  // A menu opened with the mouse and closed with Escape gives the keyboard back.
  await post('click', await stableCentre(q('[aria-label="New tab"]')));
  await waitFor('the new-tab menu', 30000, () => q('[role="menu"]'));
  await post('key', { key: 'Escape' });
  await waitFor('the keyboard back after the menu', 30000, () => focused() === bottom);

  // Closing a pane that runs a program asks; Escape keeps it and gives the keyboard back.
  // The program itself prints the mark, so it runs from then on (the shell's own short-lived
  // helpers around a command would make a busy check pass too early).
  term().write(bottom, "sh -c 'echo running-$((2+3)); exec sleep 60'\r");
  await waitFor('the program', 15000, () => /^running-5$/m.test(term().buffer(bottom)));
  q('[data-pane-leaf="' + bottom + '"] [aria-label="Close terminal"]').click();
  await waitFor('the question', 30000, () => q('[data-testid="dialog-running-pane"]'));
  await post('key', { key: 'Escape' });
  await waitFor('the question gone', 30000, () => !q('[data-testid="dialog-running-pane"]'));
  await waitFor('the keyboard back after the question', 30000, () => focused() === bottom);
  await report('kept', { panes: leaves().length, busy: await busy(bottom) });
  q('[data-pane-leaf="' + bottom + '"] [aria-label="Close terminal"]').click();
  const anyway = await waitFor('the question again', 30000, () =>
    qa('[data-testid="dialog-running-pane"] button').find((b) => b.textContent === 'Close Anyway'));
  anyway.click();
  await waitFor('one pane', 10000, () => leaves().length === 1);

  // The last shell of the only tab exits: the window closes by itself.
  return () => term().write(top, 'exit\r');
});
`);

describe("terminal panes in the real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  it("splits down with a divider and a mark, guards a busy pane, and closes with the last shell", () =>
    withWindow({ name: "panes", artifacts }, async (w) => {
      // Closed by the exit of its last shell, through the quit guard.
      const { steps } = await w.runClean({ driver: DRIVER, shots: ["split-down"] });

      assert.ok(steps.layout.divider.height >= 1, JSON.stringify(steps.layout));
      assert.ok(steps.layout.divider.width > steps.layout.width / 3, JSON.stringify(steps.layout));
      assert.deepEqual(steps.layout.mark, [steps.layout.bottom]);
      assert.deepEqual(steps.kept, { panes: 2, busy: true });
      assert.equal(steps.screenshot, w.shot("split-down"));
      checkScreenshot(w.shot("split-down"), { moreColoursThan: 20 });
    }));
});
