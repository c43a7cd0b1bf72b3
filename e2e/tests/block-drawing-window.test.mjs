// What the block view draws around its prompt in the real window under Xvfb, with real GDK key
// events: after Ctrl+L a block's header stands above its command and the history list opens
// inside the pane, the input bar keeps clear of output that did not end with a line break, and
// back from the raw view (Ctrl+`) it leaves the shell's own prompt alone.
import assert from "node:assert/strict";
import { join } from "node:path";
import { describe, it } from "node:test";
import { repoRoot } from "../lib/harness.mjs";
import { driverPage, hasXvfb, withWindow } from "../lib/real-window.mjs";

const artifacts = join(repoRoot, "test-artifacts", "block-drawing");

const DRIVER = driverPage(String.raw`
const GDK = { ' ': 'space' };
const keysOf = (text) => [...text].map((ch) => ({ key: GDK[ch] ?? ch, mods: /[A-Z]/.test(ch) ? ['shift'] : [] }));
const typeText = (text) => post('keys', keysOf(text));
const key = (k, mods = []) => post('key', { key: k, mods });
const pane = (leaf) => q('[data-tavro-terminal="' + leaf + '"]');
const barOf = (leaf) => pane(leaf)?.querySelector('[data-testid="block-input-bar"]');
const info = (leaf) => term().blocks(leaf);
const atPrompt = (leaf) => info(leaf)?.mode === 'prompt' && barOf(leaf)?.getAttribute('data-state') === 'shown';
const box = (el) => el.getBoundingClientRect();
/** The boxes of the screen rows (the DOM renderer's) whose text matches. */
const rowsWith = (leaf, re) => [...pane(leaf).querySelectorAll('.xterm-rows > div')].filter((r) => re.test(r.textContent)).map(box);
const overlaps = (a, b) => a.top < b.bottom - 1 && b.top < a.bottom - 1;
async function run(leaf, command) {
  const before = info(leaf).blocks.length;
  await waitFor('the prompt before ' + command, 30000, () => atPrompt(leaf));
  await typeText(command);
  await key('Return');
  await waitFor('the block of ' + command, 30000, () => info(leaf).blocks.length > before && atPrompt(leaf));
  return info(leaf).blocks.at(-1);
}

await drive(async () => {
  await workbenchReady();
  const leaf = await firstTerminal();
  await run(leaf, 'echo one');

  // Ctrl+L, then a command: its header stands above the command line, not over it.
  await key('l', ['control']);
  await waitFor('the screen cleared', 15000, () => !/^one$/m.test(term().buffer(leaf, 200)));
  const two = await run(leaf, 'echo two');
  const header = await waitFor("the block's header", 15000, () => q('[data-block-header="' + two.id + '"]'));
  await painted();
  const command = rowsWith(leaf, /^echo two\s*$/);
  const afterClear = { commandRows: command.length, headerOverCommand: command.some((r) => overlaps(r, box(header))) };

  // Ctrl+L, then Up: the history list and its selection stay inside the pane.
  await key('l', ['control']);
  await waitFor('the screen cleared', 15000, () => !/^two$/m.test(term().buffer(leaf, 200)));
  await key('Up');
  const list = await waitFor('the history list', 15000, () => q('[data-tavro-history-list]'));
  await painted();
  const p = box(pane(leaf));
  const inside = (el) => box(el).top >= p.top && box(el).bottom <= p.bottom;
  afterClear.list = { inside: inside(list), selectedInside: inside(list.querySelector('[aria-selected="true"]')) };
  await key('Escape');
  await waitFor('the list closed', 15000, () => !q('[data-tavro-history-list]'));
  await report('afterClear', afterClear);

  // Output without a line break at its end: the bar keeps clear of it.
  await run(leaf, 'printf abc');
  await painted();
  const [abc] = rowsWith(leaf, /^abc\s*$/);
  await report('noNewline', { gap: Math.round(box(barOf(leaf)).top - abc.bottom) });

  // The raw view and back: the shell's own prompt stays above the bar, not under it.
  await key('grave', ['control']);
  await waitFor('the raw view', 15000, () => info(leaf).raw && /^own-prompt> ?$/m.test(term().buffer(leaf, 200)));
  await key('grave', ['control']);
  await waitFor('the bar again', 15000, () => !info(leaf).raw && atPrompt(leaf));
  const clear = () => {
    const bar = box(barOf(leaf));
    return rowsWith(leaf, /own-prompt>/).every((r) => !overlaps(r, bar));
  };
  const rawLeft = await waitFor('the bar to leave the raw prompt', 15000, clear).catch(() => false);
  await report('raw', { clear: rawLeft });
});
`);

describe("the block view's drawing in the real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  it("keeps headers, the history list and the bar clear of what the shell drew, after Ctrl+L, output without a line break and the raw view", () =>
    withWindow({ name: "block-drawing", artifacts }, async (w) => {
      // The user's own prompt, for the raw view.
      w.ownBash("ls\necho from-history\n");
      const { steps } = await w.run({
        driver: DRIVER,
        settings: { terminalEnhanced: true, terminalShell: "/usr/bin/bash" },
        env: { SHELL: "/usr/bin/bash" },
        limitMs: 300_000,
      });
      assert.deepEqual(steps.afterClear, { commandRows: 1, headerOverCommand: false, list: { inside: true, selectedInside: true } });
      assert.ok(steps.noNewline.gap >= 4, JSON.stringify(steps.noNewline));
      assert.deepEqual(steps.raw, { clear: true });
    }));
});
