// Where the keyboard goes between terminals in the real window under Xvfb, with real GDK key
// events: a plain pane brought to the front takes typed commands after more block panes than
// the app keeps emulators for have been shown (and a block pane after more busy plain panes), the
// first split of a one-pane tab takes the keyboard to the new pane, Alt+digit past the last tab
// reaches the program as xterm sends it, and the empty block pane's hint names what Ctrl+` does.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { before, describe, it } from "node:test";
import { repoRoot } from "../lib/harness.mjs";
import { driverPage, hasXvfb, withWindow } from "../lib/real-window.mjs";

const artifacts = join(repoRoot, "test-artifacts", "terminal-keyboard");

const DRIVER = driverPage(String.raw`
const GDK = { ' ': 'space', '-': 'minus', '.': 'period', ';': 'semicolon', '$': 'dollar', '(': 'parenleft', ')': 'parenright', '*': 'asterisk', '~': 'asciitilde', '/': 'slash', '\r': 'Return' };
const keysOf = (text) => [...text].map((ch) => ({ key: GDK[ch] ?? ch, mods: /[A-Z]/.test(ch) ? ['shift'] : [] }));
const typeText = (text) => post('keys', keysOf(text));
const key = (k, mods = []) => post('key', { key: k, mods });
const pane = (leaf) => q('[data-tavro-terminal="' + leaf + '"]');
const barOf = (leaf) => pane(leaf)?.querySelector('[data-testid="block-input-bar"]');
const barShown = (leaf) => barOf(leaf)?.getAttribute('data-state') === 'shown';
const keyboardIn = () => document.activeElement?.closest('[data-tavro-terminal]')?.getAttribute('data-tavro-terminal') ?? null;
const tabs = () => window.__TAVRO_WORKBENCH__.tabs();
const activeTab = () => tabs().find((t) => t.id === window.__TAVRO_WORKBENCH__.activeId());
const activeLeaf = () => String(activeTab()?.activeLeafId);
const shownLeaves = () => qa('[data-terminal-tab]:not([aria-hidden="true"]) [data-tavro-terminal]').map((e) => e.getAttribute('data-tavro-terminal'));
const prompted = (leaf) => term().info(leaf)?.cwd != null;
const blockReady = (leaf) => prompted(leaf) && term().blocks(leaf)?.mode === 'prompt' && barShown(leaf);
const blocksWith = (leaf, output) => (term().blocks(leaf)?.blocks ?? []).filter((b) => b.output === output).length;
const lineIn = (leaf, re) => re.test(term().buffer(leaf, 200));
const setBlocks = (on) => window.__TAVRO_PREFS__.setters.setTerminalEnhanced(on);

/** Opens a tab (in the view the switch says) and waits for its shell. */
async function newTab(blocks) {
  const n = tabs().length;
  await key('T', ['control', 'shift']);
  await waitFor('tab ' + (n + 1), 30000, () => tabs().length === n + 1 && shownLeaves().length === 1);
  const leaf = shownLeaves()[0];
  await waitFor('the shell of tab ' + (n + 1), 30000, () => (blocks ? blockReady(leaf) : prompted(leaf)));
  return leaf;
}

/** Splits the active pane (Ctrl+Shift+D) and waits for the new pane's shell. */
async function split(blocks) {
  const before = shownLeaves();
  await key('D', ['control', 'shift']);
  const added = await waitFor('the new pane', 15000, () => shownLeaves().find((l) => !before.includes(l)));
  await waitFor("the new pane's shell", 30000, () => (blocks ? blockReady(added) : prompted(added)));
  return added;
}

/** Alt+digit to a tab, waiting for its active pane to show. */
async function jump(digit) {
  await key(String(digit), ['alt']);
  await waitFor('tab ' + digit, 15000, () => activeTab()?.id === tabs().filter((t) => t.kind === 'terminal')[digit - 1].id && shownLeaves().includes(activeLeaf()));
  const leaf = activeLeaf();
  if (activeTab().blocks) await waitFor("tab " + digit + "'s bar", 15000, () => blockReady(leaf));
  return leaf;
}

await drive(async () => {
  await workbenchReady();
  const first = await firstTerminal();
  await waitFor('the bar', 30000, () => blockReady(first));

  // The untouched block pane's hint: each of its labels with the key it names.
  const hint = await waitFor('the hint', 15000, () => pane(first).querySelector('[data-testid="block-hint"] .grid'));
  await report('hint', [...hint.querySelectorAll('kbd')].map((k) => [k.previousElementSibling?.textContent ?? '', k.textContent]));

  // The first split of a one-pane block tab: typed keys run in the new pane.
  const blockSplit = await split(true);
  await typeText('echo split-block-$((6*7))');
  await key('Return');
  await waitFor('the command to run in a pane', 30000, () => blocksWith(first, 'split-block-42') + blocksWith(blockSplit, 'split-block-42') > 0);
  const splitBlocks = { inNew: blocksWith(blockSplit, 'split-block-42'), inOld: blocksWith(first, 'split-block-42'), active: activeLeaf() === blockSplit };

  // The same in a one-pane plain tab.
  await setBlocks(false);
  const plain = await newTab(false);
  const plainSplit = await split(false);
  await typeText('echo split-plain-$((6*7))\r');
  const done = /^split-plain-42$/m;
  await waitFor('the command to run in a pane', 30000, () => lineIn(plain, done) || lineIn(plainSplit, done));
  await report('split', { blocks: splitBlocks, plain: { inNew: lineIn(plainSplit, done), inOld: lineIn(plain, done), active: activeLeaf() === plainSplit } });

  // Two tabs: Alt+3 reaches the program in the pane, as ESC 3; Alt+1 still jumps.
  term().write(plainSplit, RAW_READER + "\r");
  const read = () => rawBytes(plainSplit, 200);
  await waitFor('the reader', 30000, () => read() !== null);
  const tabBefore = activeTab().id;
  await key('3', ['alt']);
  await key('equal');
  await waitFor('the sentinel', 15000, () => read().includes('3d'));
  const altThree = { bytes: read().slice(0, read().indexOf('3d')).join(' '), sameTab: activeTab().id === tabBefore };
  await key('q');
  await waitFor('the reader to end', 15000, () => lineIn(plainSplit, /^reader-42$/m));
  await jump(1);
  altThree.altOneJumps = activeTab().id === tabs()[0].id;
  await report('altDigit', altThree);

  // More block panes shown than the app keeps emulators for (three in tab 1, one in each of
  // tabs 3 to 5), then the plain tab in front: it takes a typed command.
  await setBlocks(true);
  for (let i = 0; i < 3; i++) await newTab(true);
  await jump(1);
  await split(true);
  for (const digit of [3, 4, 5, 1]) await jump(digit);
  const front = await jump(2);
  await typeText('touch ~/plain-front; echo plain-front-$((6*7))\r');
  const ran = await waitFor('the command in the plain pane', 15000, () => lineIn(front, /^plain-front-42$/m)).catch(() => false);
  await report('plainAfterBlocks', { ran, keyboard: keyboardIn() === front, shown: shownLeaves().length });

  // And the reverse: more busy plain panes than emulators, then a block tab in front.
  await setBlocks(false);
  const busy = async (leaf) => {
    term().write(leaf, 'sleep 600\r');
    await waitFor('a busy pane', 15000, () => window.__TAVRO_IPC__.invoke('pty_has_foreground_process', { id: term().info(leaf).ptyId }));
  };
  for (const leaf of shownLeaves()) await busy(leaf);
  for (let i = 0; i < 2; i++) await busy(await split(false));
  for (let i = 0; i < 2; i++) await busy(await newTab(false));
  const blockFront = await jump(1);
  await typeText('echo block-front-$((6*7))');
  await key('Return');
  const blockRan = await waitFor('the command in the block pane', 15000, () => blocksWith(blockFront, 'block-front-42') > 0).catch(() => false);
  await report('blocksAfterPlain', { ran: blockRan, keyboard: keyboardIn() === blockFront });

  // The sleeps make the window ask before it closes.
  return async () => {
    await post('close');
    const anyway = await waitFor('the quit question', 15000, () => qa('[data-testid="dialog-quit"] button').find((b) => b.textContent === 'Quit Anyway'));
    anyway.click();
  };
}, () => 'active: ' + activeLeaf() + ' keyboard: ' + keyboardIn() + ' tabs: ' + JSON.stringify(tabs().map((t) => [t.id, t.blocks ?? false, t.activeLeafId])));
`);

describe("the keyboard between terminals in the real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  let steps;
  let home;
  before(() =>
    withWindow({ name: "terminal-keyboard", artifacts }, async (w) => {
      home = w.home;
      ({ steps } = await w.run({
        driver: DRIVER,
        settings: { terminalEnhanced: true, terminalShell: "/usr/bin/bash" },
        env: { SHELL: "/usr/bin/bash" },
        limitMs: 400_000,
      }));
      steps.plainFile = existsSync(join(home, "plain-front"));
    }),
  );

  it("a plain pane in front takes typed commands after more block panes than emulators were shown, and a block pane after busy plain ones", () => {
    assert.deepEqual(steps.plainAfterBlocks, { ran: true, keyboard: true, shown: 2 });
    assert.equal(steps.plainFile, true);
    assert.deepEqual(steps.blocksAfterPlain, { ran: true, keyboard: true });
  });

  it("the first split of a one-pane tab takes the keyboard to the new pane", () => {
    assert.deepEqual(steps.split, {
      blocks: { inNew: 1, inOld: 0, active: true },
      plain: { inNew: true, inOld: false, active: true },
    });
  });

  it("Alt+digit past the last tab reaches the program as ESC and the digit; Alt+1 still jumps", () => {
    assert.deepEqual(steps.altDigit, { bytes: "1b 33", sameTab: true, altOneJumps: true });
  });

  it("the empty block pane's hint names what Ctrl+` does", () => {
    const rows = new Map(steps.hint);
    assert.equal(rows.get("Switch between the input bar and the shell's own prompt"), "Ctrl `");
    assert.ok(![...rows.keys()].some((label) => /Shell and AI/.test(label)), JSON.stringify(steps.hint));
  });
});
