// The keyboard in the real window under Xvfb, with real GDK key and pointer events: a terminal's
// program receives its control keys (each checked by the bytes a raw-mode reader in the real
// shell gets), the workbench's own chords still work from a terminal, zen mode shows how to leave
// it and its find never types into the document, and an address in the output opens on
// Ctrl+click only.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { repoRoot } from "../lib/harness.mjs";
import { checkScreenshot, driverPage, hasXvfb, withWindow } from "../lib/real-window.mjs";

const artifacts = join(repoRoot, "test-artifacts", "keys");

// [what, GDK key name, modifiers, the bytes the program must read]
const CONTROL_KEYS = [
  ["Ctrl+D", "d", ["control"], "04"],
  ["Ctrl+W", "w", ["control"], "17"],
  ["Ctrl+R", "r", ["control"], "12"],
  ["Ctrl+[", "bracketleft", ["control"], "1b"],
  ["Ctrl+E", "e", ["control"], "05"],
  ["Ctrl+P", "p", ["control"], "10"],
  ["Ctrl+T", "t", ["control"], "14"],
  ["Ctrl+F", "f", ["control"], "06"],
  ["Ctrl+G", "g", ["control"], "07"],
  ["Ctrl+\\", "backslash", ["control"], "1c"],
  ["Ctrl+]", "bracketright", ["control"], "1d"],
  ["Ctrl+/", "slash", ["control"], "1f"],
  ["Ctrl+Space", "space", ["control"], "00"],
  ["Ctrl+B", "b", ["control"], "02"],
  ["Ctrl+Z", "z", ["control"], "1a"],
  ["Ctrl+Y", "y", ["control"], "19"],
  ["Ctrl+A", "a", ["control"], "01"],
  ["Ctrl+K", "k", ["control"], "0b"],
  ["Ctrl+U", "u", ["control"], "15"],
  ["Ctrl+N", "n", ["control"], "0e"],
  ["Ctrl+O", "o", ["control"], "0f"],
  ["Ctrl+I", "i", ["control"], "09"],
  ["Ctrl+J", "j", ["control"], "0a"],
  ["Ctrl+C", "c", ["control"], "03"],
  ["Alt+x", "x", ["alt"], "1b 78"],
  ["Alt+b", "b", ["alt"], "1b 62"],
  ["Alt+.", "period", ["alt"], "1b 2e"],
  ["Ctrl+Alt+d", "d", ["control", "alt"], "1b 04"],
  ["Ctrl+6 (Ctrl+^)", "6", ["control"], "1e"],
  ["Ctrl+2", "2", ["control"], "00"],
  ["Ctrl+8", "8", ["control"], "7f"],
  ["Ctrl+Backspace", "BackSpace", ["control"], "08"],
  ["Alt+Left", "Left", ["alt"], "1b 5b 31 3b 33 44"],
  ["Alt+Right", "Right", ["alt"], "1b 5b 31 3b 33 43"],
  ["Ctrl+Up", "Up", ["control"], "1b 5b 31 3b 35 41"],
];

const URL = "http://127.0.0.1:9/tavro-link-check";

const DRIVER = (notes) => driverPage(String.raw`
const KEYS = ${JSON.stringify(CONTROL_KEYS)};
const NOTES = ${JSON.stringify(notes)};
const URL = ${JSON.stringify(URL)};
// The opener's calls are recorded here instead of starting a browser.
const opened = [];
const realFetch = window.fetch.bind(window);
window.fetch = (input, init) => {
  const url = typeof input === 'string' ? input : input.url;
  if (url.endsWith('/ipc/' + encodeURIComponent('plugin:opener|open_url'))) {
    opened.push(JSON.parse(init.body).url);
    return Promise.resolve(new Response('null', { status: 200, headers: { 'Content-Type': 'application/json' } }));
  }
  return realFetch(input, init);
};
const key = (k, mods = []) => post('key', { key: k, mods });
const focusedLeaf = () => document.activeElement?.closest('[data-tavro-terminal]')?.getAttribute('data-tavro-terminal') ?? null;
const leaves = () => qa('[data-terminal-tab]:not([aria-hidden="true"]) [data-tavro-terminal]').map((e) => e.getAttribute('data-tavro-terminal'));
const tabs = () => window.__TAVRO_WORKBENCH__.tabs().length;
const zen = () => q('[data-testid="main-frame"]').hasAttribute('data-zen');

await drive(async () => {
  await workbenchReady();
  let leaf = await firstTerminal();
  await post('click', centre(q('[data-tavro-terminal="' + leaf + '"]')));
  await waitFor('the keyboard at the terminal', 30000, () => focusedLeaf() === leaf);

  // A raw-mode reader prints each byte it reads as <hex> until it reads "q".
  term().write(leaf, RAW_READER + "\r");
  const read = () => rawBytes(leaf, 400);
  await waitFor('the reader', 30000, () => read() !== null);
  // Each key is followed by "=" (3d): what came between two of them is what the key sent.
  const sentinels = () => (read() ?? []).filter((t) => t === '3d').length;
  for (const [i, [what, k, mods]] of KEYS.entries()) {
    await key(k, mods);
    await key('equal');
    await waitFor('the bytes of ' + what, 15000, () => sentinels() > i);
  }
  const groups = read().join(' ').split('3d').map((g) => g.trim());
  await report('bytes', Object.fromEntries(KEYS.map(([what], i) => [what, groups[i]])));
  await key('q');
  await waitFor('the reader to end', 15000, () => /^reader-42$/m.test(term().buffer(leaf, 40)));

  // The workbench's own chords work from the terminal.
  const chords = {};
  await key('T', ['control', 'shift']);
  chords.newTab = await waitFor('a new tab', 15000, () => tabs() === 2);
  // As a user would, once its prompt is up: a shell still starting may have a child, and closing
  // a tab whose shell has one asks first.
  const fresh = await waitFor('the terminal of the new tab', 15000, () => leaves().find((l) => l !== leaf));
  await waitFor('its prompt', 30000, () => term().info(fresh)?.cwd != null);
  await key('W', ['control', 'shift']);
  chords.closeTab = await waitFor('the tab closed', 15000, () => tabs() === 1);
  await post('click', centre(q('[data-tavro-terminal="' + leaf + '"]')));
  await waitFor('the keyboard back at the terminal', 30000, () => focusedLeaf() === leaf);
  await key('D', ['control', 'shift']);
  const other = await waitFor('a second pane', 15000, () => leaves().find((l) => l !== leaf));
  await waitFor('its prompt', 30000, () => term().info(other)?.cwd != null);
  const from = await waitFor('a focused pane', 15000, () => focusedLeaf());
  await key('Page_Down', ['control']);
  chords.focusNext = await waitFor('the other pane focused', 15000, () => focusedLeaf() && focusedLeaf() !== from);
  await key('W', ['control', 'shift']);
  chords.closePane = await waitFor('one pane', 15000, () => leaves().length === 1);
  await report('chords', chords);
  leaf = leaves()[0];

  // Zen mode from the terminal: a hint, a corner control, and find that never types into a file.
  await post('click', centre(q('[data-tavro-terminal="' + leaf + '"]')));
  await waitFor('the keyboard at the terminal', 30000, () => focusedLeaf() === leaf);
  await key('F11');
  await waitFor('zen mode', 15000, () => zen());
  const zenSteps = { titleBar: q('[data-testid="open-palette"]') !== null };
  zenSteps.hint = (await waitFor('the hint', 15000, () => q('[data-testid="zen-hint"]'))).textContent;
  await painted();
  await report('screenshot-hint', await post('screenshot', 'zen-hint'));
  await key('Return');
  zenSteps.hintGone = await waitFor('the hint gone after a key', 15000, () => !q('[data-testid="zen-hint"]'));
  const leave = q('[data-testid="zen-leave"]');
  zenSteps.hiddenBeforeHover = [getComputedStyle(leave).opacity, getComputedStyle(leave).pointerEvents];
  await post('move', centre(q('[data-testid="zen-edge"]')));
  await waitFor('the control at the top edge', 15000, () => getComputedStyle(leave).opacity === '1');
  await post('move', centre(leave));
  await painted();
  await report('screenshot-leave', await post('screenshot', 'zen-leave'));
  await post('move', { x: 300, y: 300 });

  window.__TAVRO_WORKBENCH__.openFile(NOTES);
  const content = await waitFor('the editor', 30000, () => q('[data-editor-pane][data-state="ready"] .cm-content'));
  const text = () => content.textContent;
  const original = text();
  await post('click', centre(content));
  await waitFor('the keyboard in the editor', 15000, () => document.activeElement?.closest('.cm-editor'));
  const inPanel = () => document.activeElement?.closest('.cm-search') ? document.activeElement : null;
  // Ctrl+F is the editor's own find; what is typed then goes to its field.
  await key('f', ['control']);
  const field = await waitFor('the editor find field', 15000, inPanel);
  for (const k of ['z', 'e', 'n']) await key(k);
  await waitFor('the query typed', 15000, () => field.value === 'zen');
  zenSteps.ctrlF = { query: field.value, unchanged: text() === original };
  await key('Escape');
  await waitFor('the find panel closed', 15000, () => !q('.cm-search'));
  // The workbench's find (Ctrl+Shift+F) opens the same panel while the find box is hidden.
  await key('F', ['control', 'shift']);
  const again = await waitFor('the find field again', 15000, inPanel);
  for (const k of ['o', 'k']) await key(k);
  await waitFor('the query typed again', 15000, () => again.value === 'ok');
  zenSteps.findAction = { query: again.value, unchanged: text() === original };
  await key('Escape');
  await waitFor('the find panel closed again', 15000, () => !q('.cm-search'));
  await post('move', centre(q('[data-testid="zen-edge"]')));
  await waitFor('the control at the top edge again', 15000, () => getComputedStyle(leave).opacity === '1');
  await post('move', centre(leave));
  await post('click', centre(leave));
  zenSteps.left = await waitFor('zen mode left', 15000, () => !zen() && q('[data-testid="open-palette"]') !== null);
  await report('zen', zenSteps);

  // Back on the terminal (Alt+1): an address opens on Ctrl+click only.
  await key('1', ['alt']);
  await waitFor('the terminal tab', 15000, () => leaves().includes(leaf));
  term().write(leaf, "printf 'http://127.0.0.1:9/tavro-%s\\n' link-check\r");
  await waitFor('the address', 15000, () => term().buffer(leaf, 40).split('\n').some((r) => r.trim() === URL));
  const row = await waitFor('the address on screen', 15000, () =>
    qa('[data-tavro-terminal="' + leaf + '"] .xterm-rows > div').find((r) => r.textContent.trim() === URL));
  const at = textCentre(row, '127.0.0.1');
  const hovered = () => q('[data-tavro-terminal="' + leaf + '"] .xterm-cursor-pointer');
  // Counted after the page's own handlers of the same button release (the link's among them).
  let releases = 0;
  window.addEventListener('mouseup', () => releases++);
  await post('move', at);
  await waitFor('the address under the pointer', 15000, hovered);
  await post('click', at);
  await waitFor('the plain click handled', 15000, () => releases === 1);
  await painted();
  const plain = opened.length;
  await post('move', { x: at.x + 1, y: at.y });
  await waitFor('the address under the pointer again', 15000, hovered);
  await post('click', { ...at, mods: ['control'] });
  await waitFor('the opener', 15000, () => opened.length > plain);
  await report('opened', { plain, all: opened });
});
`);

describe("the keyboard in the real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  it("gives a terminal's program its control keys, keeps the workbench's chords, leaves zen mode visibly and opens addresses on Ctrl+click", () =>
    withWindow({ name: "keys", artifacts }, async (w) => {
      const notes = join(w.root, "notes.txt");
      writeFileSync(notes, "hello zen\n");
      const { steps } = await w.run({ driver: DRIVER(notes), shots: ["zen-hint", "zen-leave"], limitMs: 240_000 });

      const expected = Object.fromEntries(CONTROL_KEYS.map(([what, , , bytes]) => [what, bytes]));
      assert.deepEqual(steps.bytes, expected);
      assert.deepEqual(steps.chords, { newTab: true, closeTab: true, focusNext: true, closePane: true });
      assert.deepEqual(steps.zen, {
        titleBar: false,
        hint: "Zen mode · F11 or the top edge to leave",
        hintGone: true,
        hiddenBeforeHover: ["0", "none"],
        ctrlF: { query: "zen", unchanged: true },
        findAction: { query: "ok", unchanged: true },
        left: true,
      });
      // The plain click before selected; only the Ctrl+click opened.
      assert.deepEqual(steps.opened, { plain: 0, all: [URL] });
      for (const shot of ["zen-hint", "zen-leave"]) checkScreenshot(w.shot(shot), { moreColoursThan: 20 });
    }));
});
