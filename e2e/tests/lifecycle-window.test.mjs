// Typing and closing in the real window under Xvfb, with real key events: keys typed as soon as
// the window shows reach the first shell in order, keys typed right after the new-tab shortcut
// reach the new tab's shell and not the old one, and closing the window with unsaved editor
// changes asks first (Cancel keeps the window and the text, Don't Save closes, Save writes the
// file and closes). The question's screenshot is kept.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { repoRoot } from "../lib/harness.mjs";
import { writeTree } from "../lib/project.mjs";
import { checkScreenshot, driverPage, hasXvfb, withWindow } from "../lib/real-window.mjs";

// How long the window waits for its content before it shows anyway (workbench/window-start.ts).
const READY_LIMIT_MS = 4000;

const artifacts = join(repoRoot, "test-artifacts", "lifecycle");

// Helpers of the driver pages: real key presses of a text, and the workbench's leaves.
const KEYS = String.raw`
const GDK_NAMES = { ' ': 'space', '-': 'minus', '\r': 'Return' };
const keysOf = (text) => [...text].map((ch) => ({ key: GDK_NAMES[ch] ?? ch }));
// All in one go, back to back, as a fast typist's keys come.
const typeText = (text) => post('keys', keysOf(text));
const focusedLeaf = () => document.activeElement?.closest('[data-tavro-terminal]')?.getAttribute('data-tavro-terminal') ?? null;
const visibleLeaf = () => q('[data-terminal-tab]:not([aria-hidden="true"]) [data-tavro-terminal]')?.getAttribute('data-tavro-terminal') ?? null;
const mainVisible = async () => (await post('windows')).some((w) => w.label === 'main' && w.visible);
const terminalTabs = () => window.__TAVRO_WORKBENCH__.tabs().filter((t) => t.kind === 'terminal').length;
// The first terminal, clicked until it has the keyboard; answers its leaf.
async function focusFirstTerminal() {
  const first = await firstTerminal();
  await clickReleased(centre(q('[data-tavro-terminal="' + first + '"]')));
  await waitFor('the keyboard at the first terminal', 30000, () => focusedLeaf() === first);
  return first;
}
// The new-tab shortcut as the table has it, as a key of post('keys').
function newTabKey() {
  const b = window.__TAVRO_WORKBENCH__.binding('tab.new');
  const mods = [b.ctrl && 'control', b.shift && 'shift', b.alt && 'alt'].filter(Boolean);
  return { key: b.shift && b.key.length === 1 ? b.key.toUpperCase() : b.key, mods };
}
`;

// The keys go as soon as the window is on screen (drive has just loaded the app's scripts).
const START_DRIVER = driverPage(String.raw`
${KEYS}
await drive(async () => {
  await waitFor('the window on screen', 30000, mainVisible, 5);
  // A page that takes longer than the window's wait for its content is shown anyway (a loaded
  // machine): the time since the page started tells that case apart.
  const early = { terminal: !!q('[data-tavro-terminal]'), focused: focusedLeaf(), sinceStartMs: Math.round(performance.now()) };
  await typeText('echo typed-before-the-shell\r');
  const leaf = await firstTerminal();
  await waitFor('the command', 30000, () => /^typed-before-the-shell$/m.test(term().buffer(leaf)));
  await report('start', { early, buffer: term().buffer(leaf) });
}, () => 'buffer: ' + (visibleLeaf() && term().buffer(visibleLeaf())));
`);

// The first pane's shell is the one the native side started while the page loaded (its log names
// that shell's pid); a reload closes it with the old page's sessions, and the new page's first
// pane gets a shell of its own.
const AHEAD_DRIVER = driverPage(String.raw`
await drive(async () => {
  const leaf = await firstTerminal();
  const before = sessionStorage.getItem('shell-before-reload');
  term().write(leaf, 'echo "SHELL-IS=$$=$(tty)=$((6*7))"\r');
  const m = await waitFor('the shell pid', 30000, () => /SHELL-IS=(\d+)=(\S+)=42/.exec(term().buffer(leaf)));
  const shell = { ptyId: term().info(leaf).ptyId, pid: Number(m[1]), tty: m[2] };
  if (before === null) {
    sessionStorage.setItem('shell-before-reload', JSON.stringify(shell));
    await report('first', shell);
    location.reload();
    return new Promise(() => {});
  }
  const old = JSON.parse(before).pid;
  // The old page's shell ends with its page (its release runs on a thread of its own).
  term().write(leaf, 'for i in $(seq 300); do kill -0 ' + old + ' 2>/dev/null || break; sleep 0.1; done; kill -0 ' + old + ' 2>/dev/null && echo "OLD=alive=$((6*7))" || echo "OLD=gone=$((6*7))"\r');
  const gone = await waitFor('the old shell checked', 60000, () => /^OLD=(alive|gone)=42$/m.exec(term().buffer(leaf)));
  await report('reloaded', { ...shell, old: gone[1] });
}, () => 'buffer: ' + term().buffer(q('[data-tavro-terminal]')?.getAttribute('data-tavro-terminal')));
`);

// The new tab comes from its shortcut as the table has it; the next keys follow at once.
const NEW_TAB_DRIVER = driverPage(String.raw`
${KEYS}
await drive(async () => {
  const first = await focusFirstTerminal();
  await post('keys', [newTabKey(), ...keysOf('echo typed-after-new-tab\r')]);
  const second = await waitFor('the new tab', 30000, () => visibleLeaf() !== first && visibleLeaf());
  await waitFor('the command in the new tab', 30000, () => /^typed-after-new-tab$/m.test(term().buffer(second)));
  await report('newTab', {
    tabs: terminalTabs(),
    focused: focusedLeaf() === second,
    first: term().buffer(first),
    second: term().buffer(second),
  });
}, () => qa('[data-tavro-terminal]').map((e) => e.getAttribute('data-tavro-terminal') + ': ' + term().buffer(e.getAttribute('data-tavro-terminal'))).join('\n'));
`);

// A new tab, then at once a polite kill from the first tab's shell (its parent is the app): the
// layout the page had not stored yet is stored before the app ends.
const KILLED_DRIVER = driverPage(String.raw`
${KEYS}
await drive(async () => {
  const first = await focusFirstTerminal();
  await post('keys', [newTabKey()]);
  await waitFor('the new tab', 30000, () => visibleLeaf() !== first && visibleLeaf());
  await report('opened', terminalTabs());
  return () => term().write(first, 'kill -TERM $PPID\r');
});
`);

const TABS_DRIVER = driverPage(String.raw`
${KEYS}
await drive(async () => {
  await workbenchReady();
  await firstTerminal();
  await waitFor('two tabs', 10000, () => terminalTabs() === 2).catch(() => {});
  await report('tabs', terminalTabs());
});
`);

// Makes the file dirty with a real key, then closes the window as its close button does.
const closeDriver = (file, answer) => driverPage(String.raw`
${KEYS}
const FILE = ${JSON.stringify(file)};
const question = () => q('[data-testid="dialog-quit-unsaved"]');
const button = (label) => [...question().querySelectorAll('button')].find((b) => b.textContent === label);
const text = () => q('[data-editor-pane] .cm-content').textContent;
await drive(async () => {
  await workbenchReady();
  window.__TAVRO_WORKBENCH__.openFile(FILE);
  const content = await waitFor('the editor', 30000, () => q('[data-editor-pane][data-state="ready"] .cm-content'));
  content.focus();
  await post('key', { key: 'End', mods: ['control'] });
  await typeText('-edited');
  await waitFor('the edit', 30000, () => text() === 'kept on disk-edited' && q('[data-editor-pane]').dataset.dirty === 'true');

  await post('close');
  await waitFor('the question', 30000, question);
  await painted();
  const asked = question().textContent;
  if (${JSON.stringify(answer)} === 'Save') await report('screenshot', await post('screenshot', 'quit-unsaved-prompt'));
  if (${JSON.stringify(answer)} !== 'Cancel') return () => button(${JSON.stringify(answer)}).click();

  button('Cancel').click();
  await waitFor('the question gone', 30000, () => !question());
  await report('cancelled', { asked, text: text(), dirty: q('[data-editor-pane]').dataset.dirty });
  // Asked again on the next close; this time the edits go.
  await post('close');
  await waitFor('the question again', 30000, question);
  return () => button("Don't Save").click();
});
`);

describe("typing and closing in the real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  it("keys typed as soon as the window shows reach the first shell, in order", () =>
    withWindow({ name: "typeahead-start", artifacts }, async (w) => {
      const { steps } = await w.runClean({ driver: START_DRIVER });
      // The window shows with its first terminal in place, never a blank one, unless the page
      // took longer than the window waits for it.
      const { early } = steps.start;
      assert.ok(early.terminal || early.sinceStartMs >= READY_LIMIT_MS, JSON.stringify(steps.start));
      // The command's own output on a line of its own: every key arrived, in order, Enter last
      // (its echo may wrap while the window still grows to its size).
      assert.match(steps.start.buffer, /^typed-before-the-shell$/m);
    }));

  it("the first pane takes the shell started while the page loaded, and a reload does not leak it", () =>
    withWindow({ name: "shell-ahead", artifacts }, async (w) => {
      const { steps, output } = await w.run({ driver: AHEAD_DRIVER });
      const ahead = /pty started ahead id=(\d+) pid=(\d+)/.exec(output);
      assert.ok(ahead, output);
      assert.deepEqual([steps.first.ptyId, steps.first.pid], [Number(ahead[1]), Number(ahead[2])], JSON.stringify(steps));
      assert.match(output, new RegExp(`pty opened id=${ahead[1]} .*\\(started ahead\\)`));
      assert.match(steps.first.tty, /^\/dev\/pts\/\d+$/);
      assert.notEqual(steps.reloaded.pid, steps.first.pid);
      assert.equal(steps.reloaded.old, "gone", JSON.stringify(steps));
    }));

  it("keys typed right after the new-tab shortcut reach the new tab, not the old one", () =>
    withWindow({ name: "typeahead-new-tab", artifacts }, async (w) => {
      const { steps } = await w.runClean({ driver: NEW_TAB_DRIVER });
      assert.equal(steps.newTab.tabs, 2);
      assert.equal(steps.newTab.focused, true);
      assert.match(steps.newTab.second, /echo typed-after-new-tab\n/);
      assert.doesNotMatch(steps.newTab.first, /typed-after/);
    }));

  it("a polite kill right after a layout change keeps the change for the next start", () =>
    withWindow({ name: "killed-layout", artifacts }, async (w) => {
      const killed = await w.run({ driver: KILLED_DRIVER });
      assert.equal(killed.steps.opened, 2);
      assert.deepEqual(killed.ended, { code: 0, signal: null }, killed.output);
      const { steps } = await w.runClean({ driver: TABS_DRIVER, settings: null });
      assert.equal(steps.tabs, 2);
    }));

  it("closing with unsaved edits asks: Cancel keeps the window and the text, Don't Save closes", () =>
    withWindow({ name: "quit-unsaved", artifacts }, async (w) => {
      const project = join(w.root, "notes");
      writeTree(project, { "notes.txt": "kept on disk" });
      const file = join(project, "notes.txt");
      const { steps } = await w.runClean({ driver: closeDriver(file, "Cancel"), launchDir: project });
      assert.match(steps.cancelled.asked, /"notes\.txt" has unsaved changes\. Save them before quitting\?/);
      assert.match(steps.cancelled.asked, /Don't Save/);
      assert.equal(steps.cancelled.text, "kept on disk-edited");
      assert.equal(steps.cancelled.dirty, "true");
      assert.equal(readFileSync(file, "utf8"), "kept on disk");
    }));

  it("Save in the close question writes the file and closes", () =>
    withWindow({ name: "quit-save", artifacts }, async (w) => {
      const project = join(w.root, "notes");
      writeTree(project, { "notes.txt": "kept on disk" });
      const file = join(project, "notes.txt");
      const { steps } = await w.runClean({ driver: closeDriver(file, "Save"), launchDir: project, shots: ["quit-unsaved-prompt"] });
      assert.equal(readFileSync(file, "utf8"), "kept on disk-edited");
      assert.equal(steps.screenshot, w.shot("quit-unsaved-prompt"));
      checkScreenshot(w.shot("quit-unsaved-prompt"), { minWidth: 800, minHeight: 500, moreColoursThan: 20 });
    }));
});
