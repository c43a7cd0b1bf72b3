// The block view's prompt in the real window under Xvfb, with real GDK key events, as a shell user
// meets it: the input bar edits with readline's emacs keys, runs exactly what it shows (keys typed
// while a command ran move into it instead of being glued to the next command), takes what the
// palette's history and the AI put at the prompt, never covers output or a program's own prompt,
// gives a running program its keys (vim's Ctrl+^, Ctrl+Up, xterm's Alt+arrows), keeps its blocks
// when the pane's emulator goes to other tabs, and new terminals follow the "Command blocks" switch.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { repoRoot } from "../lib/harness.mjs";
import { checkScreenshot, driverPage, hasXvfb, withWindow } from "../lib/real-window.mjs";

const artifacts = join(repoRoot, "test-artifacts", "blocks");

// [keys, the bar's text after them]: each key a GDK name with modifiers, or a text typed as is.
const EDITING = [
  ["echo one two three", "echo one two three"],
  [[["a", ["control"]], "X"], "Xecho one two three"],
  [[["h", ["control"]]], "echo one two three"],
  [[["e", ["control"]], ["w", ["control"]]], "echo one two "],
  [[["y", ["control"]]], "echo one two three"],
  [[["b", ["alt"]], ["k", ["control"]]], "echo one two "],
  // Kills in a row add up: Ctrl+U's text goes in front of what Ctrl+K took.
  [[["u", ["control"]]], ""],
  [[["y", ["control"]]], "echo one two three"],
  [[["a", ["control"]], ["f", ["alt"]], ["d", ["alt"]]], "echo two three"],
  [[["e", ["control"]], ["BackSpace", ["alt"]]], "echo two "],
  [["done", ["t", ["control"]]], "echo two doen"],
  [[["t", ["control"]]], "echo two done"],
  [[["w", ["control"]]], "echo two "],
  [[["slash", ["control"]]], "echo two done"],
  [[["b", ["control"]], ["b", ["control"]], "_", ["f", ["control"]], ["h", ["control"]]], "echo two do_e"],
  [[["underscore", ["control", "shift"]]], "echo two do_ne"],
  [[["A", ["control", "shift"]], "echo replaced"], "echo replaced"],
  [[["a", ["control"]], ["d", ["control"]]], "cho replaced"],
];

const DRIVER = (files) => driverPage(String.raw`
const EDITING = ${JSON.stringify(EDITING)};
const FILES = ${JSON.stringify(files)};
const GDK = { ' ': 'space', '-': 'minus', '.': 'period', '"': 'quotedbl', "'": 'apostrophe', ';': 'semicolon', '$': 'dollar', '{': 'braceleft', '}': 'braceright', '#': 'numbersign', '/': 'slash', '_': 'underscore', ':': 'colon', '>': 'greater', '\\': 'backslash', '\n': 'Return', '\r': 'Return', '*': 'asterisk', '(': 'parenleft', ')': 'parenright', '=': 'equal', '!': 'exclam', '|': 'bar', '&': 'ampersand', '<': 'less', '[': 'bracketleft', ']': 'bracketright', '%': 'percent', '?': 'question', '+': 'plus', ',': 'comma', '@': 'at', '^': 'asciicircum', '~': 'asciitilde', '\x60': 'grave' };
const keysOf = (text) => [...text].map((ch) => ({ key: GDK[ch] ?? ch, mods: /[A-Z]/.test(ch) ? ['shift'] : [] }));
const typeText = (text) => post('keys', keysOf(text));
const key = (k, mods = []) => post('key', { key: k, mods });
const press = async (steps) => {
  for (const s of steps) {
    if (typeof s === 'string') await typeText(s);
    else await key(s[0], s[1]);
  }
};
const pane = (leaf) => q('[data-tavro-terminal="' + leaf + '"]');
const barOf = (leaf) => pane(leaf)?.querySelector('[data-testid="block-input-bar"]');
const barText = (leaf) => {
  const content = barOf(leaf)?.querySelector('.cm-content');
  if (!content) return null;
  return [...content.querySelectorAll('.cm-line')].map((line) => {
    const copy = line.cloneNode(true);
    for (const el of copy.querySelectorAll('.cm-placeholder, .cm-shell-ghost')) el.remove();
    return copy.textContent;
  }).join('\n');
};
const barShown = (leaf) => barOf(leaf)?.getAttribute('data-state') === 'shown';
const inBar = (leaf) => !!document.activeElement?.closest('[data-tavro-terminal="' + leaf + '"] [data-testid="block-input-bar"]');
const info = (leaf) => term().blocks(leaf);
const atPrompt = (leaf) => info(leaf)?.mode === 'prompt' && barShown(leaf) && inBar(leaf);
const lastBlock = (leaf) => info(leaf)?.blocks.at(-1) ?? null;
const tabs = () => window.__TAVRO_WORKBENCH__.tabs();
const visibleLeaf = () => q('[data-terminal-tab]:not([aria-hidden="true"]) [data-tavro-terminal]')?.getAttribute('data-tavro-terminal') ?? null;
/** The screen rows (the DOM renderer's) whose text matches, with their boxes. */
const rowsWith = (leaf, re) => [...pane(leaf).querySelectorAll('.xterm-rows > div')].filter((r) => re.test(r.textContent)).map((r) => r.getBoundingClientRect());
const overlaps = (a, b) => a.top < b.bottom - 1 && b.top < a.bottom - 1;
/** Runs a command from the bar and waits for its block to end. */
async function run(leaf, command, what = command) {
  const before = info(leaf).blocks.length;
  await waitFor('the prompt before ' + what, 30000, () => atPrompt(leaf));
  await typeText(command);
  await waitFor('the bar to hold ' + what, 15000, () => barText(leaf) === command);
  await key('Return');
  await waitFor('the block of ' + what, 60000, () => info(leaf).blocks.length > before && atPrompt(leaf));
  return lastBlock(leaf);
}

await drive(async () => {
  await workbenchReady();
  const leaf = await firstTerminal();
  const barField = () => barOf(leaf)?.querySelector('.cm-content, [data-tavro-light-field]');
  await waitFor('the input bar', 30000, () => barShown(leaf) && barField());
  // A click into the bar brings its editor, as a user's first click does.
  await post('click', await stableCentre(barField()));
  await waitFor('the keyboard in the bar', 15000, () => inBar(leaf));
  await waitFor("the bar's editor", 15000, () => barOf(leaf).querySelector('.cm-content'));

  // readline's keys, each step's text read back from the bar.
  const editing = [];
  for (const [steps, want] of EDITING) {
    await press(typeof steps === 'string' ? [steps] : steps);
    await waitFor('the bar to read ' + JSON.stringify(want), 15000, () => barText(leaf) === want).catch(() => {});
    editing.push(barText(leaf));
  }
  await key('k', ['control']);
  await waitFor('an empty bar', 15000, () => barText(leaf) === '');
  // What runs is what the bar shows.
  const ran = await run(leaf, 'echo edited-$((6*7))');
  // Ctrl+R finds it again in the history list; Enter puts it in the bar, nothing runs.
  await typeText('edited');
  await key('r', ['control']);
  const listed = await waitFor('the history list', 15000, () => q('[data-tavro-history-list]')?.textContent);
  await key('Return');
  await waitFor('the chosen entry in the bar', 15000, () => barText(leaf) === 'echo edited-$((6*7))');
  const afterSearch = { bar: barText(leaf), blocks: info(leaf).blocks.length };
  await key('c', ['control']);
  await waitFor('the bar cleared by Ctrl+C', 15000, () => barText(leaf) === '');
  const afterInterrupt = { blocks: info(leaf).blocks.length, caret: /\^C/.test(term().buffer(leaf, 10)) };
  // Ctrl+L clears the pane as clear does.
  await key('l', ['control']);
  await waitFor('the screen cleared', 15000, () => !/edited-42/.test(term().buffer(leaf, 200)));
  await report('editing', { editing, ran: ran.output, listed, afterSearch, afterInterrupt });

  // Keys typed while a command runs and not read by it move into the bar at the prompt; what
  // runs next is exactly the bar's text, never glued to them.
  await typeText('seq 1 300000');
  await key('Return');
  await waitFor('the flood running', 15000, () => info(leaf).mode === 'running');
  await typeText('echo typed-during-flood');
  await waitFor('the prompt after the flood', 120000, () => atPrompt(leaf) && /300000/.test(term().buffer(leaf, 40)));
  await waitFor('the typed keys in the bar', 15000, () => barText(leaf) === 'echo typed-during-flood');
  const moved = barText(leaf);
  await key('u', ['control']);
  const next = await run(leaf, 'echo next-cmd');
  await report('typeahead', { moved, next: next.output, after: term().buffer(leaf, 6) });

  // The palette's history puts the entry in the bar in place of its text, and runs nothing.
  await typeText('partial');
  await key('P', ['control', 'shift']);
  await waitFor('the palette', 15000, () => document.activeElement?.matches('[cmdk-input]'));
  await typeText('>history-seeded');
  // Enter takes the highlighted entry: wait until the list has settled on it.
  await waitFor('the history entry, highlighted', 15000, () => q('[cmdk-item][data-selected="true"]')?.textContent.includes('echo history-seeded-42'));
  await key('Return');
  await waitFor('the entry in the bar', 15000, () => barText(leaf) === 'echo history-seeded-42' && inBar(leaf));
  const fromPalette = { bar: barText(leaf), blocks: info(leaf).blocks.length };
  await key('Return');
  await waitFor('its block', 30000, () => info(leaf).blocks.length === fromPalette.blocks + 1 && atPrompt(leaf));
  await report('history', { fromPalette, output: lastBlock(leaf).output });

  // Output and a program's own prompt stay in view.
  const covered = {};
  await run(leaf, "printf 'cover-1\\ncover-2\\ncover-3\\n'");
  covered.printf = rowsWith(leaf, /cover-[123]/).some((r) => overlaps(r, barOf(leaf).getBoundingClientRect()));
  await typeText('read -s -p "Password: " pw; echo; echo "got ${'$'}{#pw} chars"');
  await key('Return');
  await waitFor('the password prompt', 15000, () => info(leaf).mode === 'running' && /Password:/.test(term().buffer(leaf, 5)));
  await typeText('abc\r');
  await waitFor('the read done', 15000, () => atPrompt(leaf) && /got 3 chars/.test(term().buffer(leaf, 10)));
  covered.read = rowsWith(leaf, /Password:|got 3 chars/).some((r) => overlaps(r, barOf(leaf).getBoundingClientRect()));
  await typeText('cat');
  await key('Return');
  // The bar says running as soon as the line is sent; the shell may still have the terminal raw
  // then, and would hand cat the Ctrl+D as a byte. Once the shell says it started cat, the line
  // discipline is cooked and Ctrl+D is an end of file.
  await waitFor('cat running', 15000, () => info(leaf).mode === 'running' && info(leaf).started === 'cat');
  await typeText('meow\r');
  await key('d', ['control']);
  await waitFor('cat done', 15000, () => atPrompt(leaf));
  covered.cat = rowsWith(leaf, /meow/).some((r) => overlaps(r, barOf(leaf).getBoundingClientRect()));
  // An unfinished line: the shell asks for the rest with its own prompt, which the bar leaves be.
  await typeText('echo "con');
  await key('Return');
  await waitFor('the continuation prompt', 15000, () => /^> ?$/m.test(term().buffer(leaf, 5)) && !barShown(leaf));
  covered.continuation = { barHidden: !barShown(leaf), mode: info(leaf).mode };
  await typeText('tinued"\r');
  await waitFor('the continued command', 15000, () => atPrompt(leaf) && /^tinued$/m.test(term().buffer(leaf, 10)));
  // A command line that wraps: its block's header stands above it, not over it.
  const long = 'echo ' + 'w'.repeat(150);
  const wrapped = await run(leaf, long, 'a wrapped command');
  // Read once the overlay has drawn this block's header where the rows now are.
  const headerOf = () => q('[data-block-header="' + wrapped.id + '"]');
  await waitFor("the wrapped command's header", 15000, () => headerOf());
  await painted();
  const header = headerOf()?.getBoundingClientRect();
  covered.header = rowsWith(leaf, /w{20}/).some((r) => header && overlaps(r, header));
  if (covered.header) covered.geometry = { header: header && [header.top, header.bottom], rows: rowsWith(leaf, /w{20}/).map((r) => [r.top, r.bottom]), headers: qa('[data-block-header]').map((h) => h.getAttribute('data-block-header') + '@' + Math.round(h.getBoundingClientRect().top)) };
  await painted();
  await report('screenshot-prompt', await post('screenshot', 'blocks-prompt'));
  await report('covered', covered);

  // A running program gets its keys: vim's Ctrl+^ (Ctrl+6) goes back to the alternate file.
  await typeText('vim -u NONE -N ' + FILES.a);
  await key('Return');
  await waitFor('vim with a', 30000, () => info(leaf).mode === 'alt' && /alpha-file/.test(term().buffer(leaf, 40)));
  await typeText(':e ' + FILES.b + '\r');
  await waitFor('vim with b', 15000, () => /beta-file/.test(term().buffer(leaf, 40)));
  await key('6', ['control']);
  const caret = await waitFor('Ctrl+^ back to a', 15000, () => /alpha-file/.test(term().buffer(leaf, 40))).catch(() => false);
  await typeText(':qa!\r');
  await waitFor('vim closed', 15000, () => atPrompt(leaf));
  // And a raw reader gets Ctrl+Up, Ctrl+Down, Ctrl+2, Alt+Left, Alt+Right and Ctrl+Backspace as xterm sends them.
  const KEYS = [['Up', ['control']], ['Down', ['control']], ['2', ['control']], ['Left', ['alt']], ['Right', ['alt']], ['BackSpace', ['control']]];
  await typeText(RAW_READER);
  await key('Return');
  const read = () => rawBytes(leaf, 400);
  await waitFor('the reader', 30000, () => read() !== null);
  const sentinels = () => (read() ?? []).filter((t) => t === '3d').length;
  for (const [i, [k, mods]] of KEYS.entries()) {
    await key(k, mods);
    await key('equal');
    await waitFor('the bytes of key ' + i, 15000, () => sentinels() > i);
  }
  const bytes = read().join(' ').split('3d').map((g) => g.trim()).slice(0, KEYS.length);
  await key('q');
  await waitFor('the reader to end', 15000, () => atPrompt(leaf) && /^reader-42$/m.test(term().buffer(leaf, 40)));
  await report('programKeys', { caret: !!caret, bytes });

  // The raw view (Ctrl+grave) shows the shell's own prompt and takes the keys there; back in the bar,
  // what was typed in the shell's line comes along.
  await key('grave', ['control']);
  await waitFor('the raw view', 15000, () => info(leaf).raw && !barShown(leaf));
  const rawPrompt = await waitFor("the shell's prompt", 15000, () => /^own-prompt> ?$/m.test(term().buffer(leaf, 5)) && term().buffer(leaf, 5).trimEnd().split('\n').at(-1));
  await typeText('echo raw-$((6*7))\r');
  await waitFor('the raw command', 15000, () => /^raw-42$/m.test(term().buffer(leaf, 10)) && info(leaf).mode === 'prompt');
  await typeText('echo kept');
  await waitFor('the shell to echo it', 15000, () => /echo kept$/.test(term().buffer(leaf, 3)));
  await key('grave', ['control']);
  await waitFor('the bar again', 15000, () => !info(leaf).raw && atPrompt(leaf));
  const raw = { prompt: rawPrompt, bar: await waitFor('the typed text in the bar', 15000, () => barText(leaf) === 'echo kept' && barText(leaf)).catch(() => barText(leaf)) };
  await key('u', ['control']);
  await report('raw', raw);

  // The blocks survive the pane's emulator going to six other tabs (Alt+1 jumps back): those
  // whose lines are still in the screen's kept scroll-back (the flood's went long ago).
  const ids = () => info(leaf).blocks.map((b) => b.id + ':' + b.command);
  const before = ids().slice(-5);
  for (let i = 0; i < 6; i++) {
    const n = tabs().length;
    await key('T', ['control', 'shift']);
    await waitFor('tab ' + (n + 1), 30000, () => tabs().length === n + 1 && visibleLeaf() !== leaf);
    const other = visibleLeaf();
    await waitFor('its prompt', 30000, () => term().info(other)?.cwd != null && barShown(other));
  }
  await key('1', ['alt']);
  await waitFor('the first tab again', 15000, () => visibleLeaf() === leaf && atPrompt(leaf));
  await waitFor('the blocks back', 15000, () => ids().length >= 5);
  await painted();
  const pool = { before, after: ids().slice(-5), headers: qa('[data-tavro-terminal="' + leaf + '"] [data-block-header]').length };
  // Alt+digit jumps, Ctrl+Shift+Tab steps back.
  await key('3', ['alt']);
  await waitFor('the third tab', 15000, () => window.__TAVRO_WORKBENCH__.activeId() === tabs()[2].id);
  pool.alt3 = true;
  await key('Tab', ['control', 'shift']);
  // The switcher picks when the modifiers go up.
  await key('Control_L');
  pool.back = await waitFor('the second tab (Ctrl+Shift+Tab)', 15000, () => window.__TAVRO_WORKBENCH__.activeId() === tabs()[1].id);
  await report('pool', pool);

  // With the "Command blocks" switch off (what the Terminal settings write), the next terminal is
  // a plain one; the open ones keep their view. Ctrl+D at an empty bar ends its shell.
  await window.__TAVRO_PREFS__.setters.setTerminalEnhanced(false);
  const n = tabs().length;
  await key('T', ['control', 'shift']);
  await waitFor('a plain tab', 30000, () => tabs().length === n + 1 && visibleLeaf() !== null && visibleLeaf() !== leaf);
  const plain = visibleLeaf();
  await waitFor('its shell', 30000, () => term().info(plain)?.cwd != null);
  const switched = { plainBlocks: term().blocks(plain), plainBar: !!barOf(plain) };
  await key('1', ['alt']);
  await waitFor('the block tab again', 15000, () => visibleLeaf() === leaf && atPrompt(leaf));
  const open = tabs().length;
  await key('d', ['control']);
  switched.eof = await waitFor('the tab closed by Ctrl+D', 30000, () => tabs().length === open - 1);
  await report('switch', switched);
}, () => 'bar: ' + JSON.stringify(barText(visibleLeaf())) + '\nblocks: ' + JSON.stringify(term().blocks(visibleLeaf())) + '\nscreen:\n' + term().buffer(visibleLeaf(), 30));
`);

describe("the block view's prompt in the real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  it("edits with readline's keys, runs what it shows, keeps typeahead, leaves output and programs' keys alone", () =>
    withWindow({ name: "blocks", artifacts }, async (w) => {
      // The user's own prompt, for the raw view.
      w.ownBash("ls\necho history-seeded-42\n");
      const a = join(w.root, "a.txt");
      const b = join(w.root, "b.txt");
      writeFileSync(a, "alpha-file\n");
      writeFileSync(b, "beta-file\n");
      const { steps } = await w.run({
        driver: DRIVER({ a, b }),
        settings: { terminalEnhanced: true, terminalShell: "/usr/bin/bash" },
        env: { SHELL: "/usr/bin/bash" },
        shots: ["blocks-prompt"],
        limitMs: 400_000,
      });

      assert.deepEqual(steps.editing.editing, EDITING.map(([, want]) => want));
      assert.equal(steps.editing.ran, "edited-42");
      assert.match(steps.editing.listed, /echo edited-\$\(\(6\*7\)\)/);
      assert.deepEqual(steps.editing.afterSearch.bar, "echo edited-$((6*7))");
      assert.deepEqual(steps.editing.afterInterrupt, { blocks: steps.editing.afterSearch.blocks, caret: false });

      assert.equal(steps.typeahead.moved, "echo typed-during-flood");
      assert.equal(steps.typeahead.next, "next-cmd");
      assert.doesNotMatch(steps.typeahead.after, /floodecho/);

      assert.equal(steps.history.fromPalette.bar, "echo history-seeded-42");
      assert.equal(steps.history.output, "history-seeded-42");

      assert.deepEqual(steps.covered, {
        printf: false,
        read: false,
        cat: false,
        continuation: { barHidden: true, mode: "running" },
        header: false,
      });
      checkScreenshot(w.shot("blocks-prompt"), { minWidth: 600, minHeight: 400, moreColoursThan: 8 });

      assert.equal(steps.programKeys.caret, true);
      assert.deepEqual(steps.programKeys.bytes, [
        "1b 5b 31 3b 35 41",
        "1b 5b 31 3b 35 42",
        "00",
        "1b 5b 31 3b 33 44",
        "1b 5b 31 3b 33 43",
        "08",
      ]);

      assert.equal(steps.raw.prompt, "own-prompt>");
      assert.equal(steps.raw.bar, "echo kept");
      assert.deepEqual(steps.pool.after, steps.pool.before);
      assert.ok(steps.pool.headers > 0);
      assert.equal(steps.pool.alt3, true);
      assert.equal(steps.pool.back, true);

      assert.deepEqual(steps.switch, { plainBlocks: null, plainBar: false, eof: true });
    }));
});
