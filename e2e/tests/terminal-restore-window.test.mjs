// Terminals after a restart of the real window under Xvfb: each restored tab runs the shell it ran
// (bash, zsh and fish, whatever the setting says now), its shell chip names that shell, and the
// explorer's root is the restored active tab's folder.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { repoRoot } from "../lib/harness.mjs";
import { driverPage, hasXvfb, withWindow } from "../lib/real-window.mjs";

const artifacts = join(repoRoot, "test-artifacts", "terminal-restore");
const SHELLS = ["/usr/bin/bash", "/usr/bin/zsh", "/usr/bin/fish"];

const COMMON = String.raw`
const GDK = { ' ': 'space', '-': 'minus', '/': 'slash', '_': 'underscore', "'": 'apostrophe', '$': 'dollar', '=': 'equal', '\r': 'Return' };
const keysOf = (text) => [...text].map((ch) => ({ key: GDK[ch] ?? ch, mods: /[A-Z]/.test(ch) ? ['shift'] : [] }));
const typeText = (text) => post('keys', keysOf(text));
const key = (k, mods = []) => post('key', { key: k, mods });
const pane = (leaf) => q('[data-tavro-terminal="' + leaf + '"]');
const barOf = (leaf) => pane(leaf)?.querySelector('[data-testid="block-input-bar"]');
const tabs = () => window.__TAVRO_WORKBENCH__.tabs();
const shownLeaf = () => q('[data-terminal-tab]:not([aria-hidden="true"]) [data-tavro-terminal]')?.getAttribute('data-tavro-terminal') ?? null;
const ready = (leaf) => leaf !== null && term().info(leaf)?.cwd != null && term().blocks(leaf)?.mode === 'prompt' && barOf(leaf)?.getAttribute('data-state') === 'shown';
const shellChip = (leaf) => barOf(leaf)?.querySelector('[data-tavro-prompt-chips] [title]:nth-last-child(2)')?.textContent ?? null;
const root = () => q('[data-testid="explorer-panel"]')?.getAttribute('data-root') ?? null;
/** Runs a command from the bar and answers its output. */
async function run(leaf, command) {
  const before = term().blocks(leaf).blocks.length;
  // Typed once the bar holds the keyboard: keys typed the instant it appears can still come out of
  // order (a fault of its own, not what this test is about).
  await waitFor('the bar to hold the keyboard', 15000, () => barOf(leaf)?.contains(document.activeElement));
  await typeText(command);
  await key('Return');
  await waitFor('the block of ' + command, 30000, () => term().blocks(leaf).blocks.length > before && ready(leaf));
  return term().blocks(leaf).blocks.at(-1).output;
}
// A shell may keep a helper of its own running: the window asks, and is told to go.
const quitAnyway = async () => {
  await post('close');
  const anyway = await waitFor('the quit question', 15000, () => qa('[data-testid="dialog-quit"] button').find((b) => b.textContent === 'Quit Anyway')).catch(() => null);
  anyway?.click();
};
`;

// The first tab runs bash; the setting changes to zsh and to fish, a tab opened after each.
const FIRST_RUN = (docs) => driverPage(COMMON + String.raw`
const SHELLS = ${JSON.stringify(SHELLS)};
await drive(async () => {
  await workbenchReady();
  const first = await firstTerminal();
  await waitFor('the bar', 30000, () => ready(first));
  for (const shell of SHELLS.slice(1)) {
    await window.__TAVRO_PREFS__.setters.setTerminalShell(shell);
    const n = tabs().length;
    await key('T', ['control', 'shift']);
    await waitFor('tab ' + (n + 1), 30000, () => tabs().length === n + 1 && shownLeaf() !== first && ready(shownLeaf()));
  }
  await key('1', ['alt']);
  await waitFor('the first tab', 15000, () => shownLeaf() === first && ready(first));
  await run(first, 'cd ' + ${JSON.stringify(docs)});
  await waitFor('the folder', 15000, () => tabs()[0].cwd === ${JSON.stringify(docs)});
  return quitAnyway;
});
`);

const RESTART = driverPage(COMMON + String.raw`
await drive(async () => {
  await workbenchReady();
  const restored = [];
  for (let i = 1; i <= 3; i++) {
    await key(String(i), ['alt']);
    await waitFor('tab ' + i, 30000, () => window.__TAVRO_WORKBENCH__.activeId() === tabs()[i - 1].id && ready(shownLeaf()));
    const leaf = shownLeaf();
    // The shell's own name for itself: the process that started this sh.
    const running = await run(leaf, "sh -c 'ps -o comm= -p $PPID'");
    await waitFor('the shell chip', 15000, () => shellChip(leaf));
    restored.push({ running, chip: shellChip(leaf) });
  }
  await key('1', ['alt']);
  await waitFor('the first tab', 15000, () => window.__TAVRO_WORKBENCH__.activeId() === tabs()[0].id);
  await report('restored', { tabs: restored, root: await waitFor('the explorer', 15000, root) });
  return quitAnyway;
});
`);

describe("terminals after a restart of the real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  it("each restored tab runs the shell it ran, its chip names that shell, and the explorer shows the active tab's folder", () =>
    withWindow({ name: "terminal-restore", artifacts }, async (w) => {
      const docs = join(w.home, "proj", "docs");
      mkdirSync(docs, { recursive: true });
      const env = { SHELL: "/usr/bin/bash" };
      await w.run({ driver: FIRST_RUN(docs), settings: { terminalEnhanced: true, terminalShell: SHELLS[0] }, env, limitMs: 300_000 });
      // A restart, with the setting left at fish.
      const { steps } = await w.run({ driver: RESTART, settings: null, env, limitMs: 300_000 });
      assert.deepEqual(steps.restored, {
        tabs: [
          { running: "bash", chip: "bash" },
          { running: "zsh", chip: "zsh" },
          { running: "fish", chip: "fish" },
        ],
        root: docs,
      });
    }));
});
