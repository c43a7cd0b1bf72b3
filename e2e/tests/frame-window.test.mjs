// The frame's buttons in a real window under a window manager (openbox under Xvfb), with real
// button and key events: after a click on restore, maximise or the source-control refresh the
// keyboard stays with the terminal (typed text reaches the shell, Space presses no button), and a
// window that comes back maximised after restarts restores to its saved normal geometry.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { repoRoot } from "../lib/harness.mjs";
import { makeRepo } from "../lib/project.mjs";
import { driverPage, hasOpenbox, hasXvfb, withWindow } from "../lib/real-window.mjs";

const artifacts = join(repoRoot, "test-artifacts", "frame");

// What the app stored when it last closed maximised, in the format it has always written: the
// normal geometry and the maximised state.
const NORMAL = { width: 760, height: 540, x: 90, y: 70 };
const SAVED = { ...NORMAL, maximized: true, visible: false, decorated: false, fullscreen: false };

const HELPERS = String.raw`
const ipc = (command, args) => window.__TAVRO_IPC__.invoke(command, args);
const geometry = async () => ({ ...(await ipc('plugin:window|outer_size')), ...(await ipc('plugin:window|outer_position')),
  maximized: await ipc('plugin:window|is_maximized') });
const focused = () => document.activeElement?.closest('[data-tavro-terminal]')?.getAttribute('data-tavro-terminal') ?? null;
// What holds the keyboard inside the pane: the block view's input bar and the emulator's own input
// both take the shell's keys.
const holder = () => {
  const a = document.activeElement;
  return a?.closest('[data-tavro-shell-input]') || a?.classList.contains('xterm-helper-textarea') ? 'shell input' : a?.outerHTML.slice(0, 120) ?? null;
};
const NAMES = { ' ': 'space', '-': 'minus', '\r': 'Return' };
// Real key presses, one per character, to whatever has the keyboard.
async function type(text) {
  for (const c of text) await post('key', { key: NAMES[c] ?? c });
}
// Clicks a frame button with the mouse, then types a command: its output shows that every key
// reached the shell (a focused button would have taken the Space and the Return).
async function clickThenType(leaf, button, word) {
  await post('click', centre(button));
  await type('echo ' + word + '-ok\r');
  await waitFor('the typed command after ' + word, 30000, () => new RegExp('^' + word + '-ok$', 'm').test(term().buffer(leaf)));
  await report(word, { focused: focused() === leaf, holder: holder() });
}
const windowButton = (label) => q('[data-window-controls] button[aria-label="' + label + '"]');
// The first pane, given the keyboard with a click, in the window that came back maximised;
// answers the pane's leaf and the geometry (reported as "start").
async function startMaximised() {
  await workbenchReady();
  const leaf = await firstTerminal();
  await post('click', centre(q('[data-tavro-terminal="' + leaf + '"]')));
  await waitFor('the keyboard at the pane', 30000, () => focused() === leaf);
  let last = null;
  await waitFor('the maximised window', 30000, async () => (last = await geometry()).maximized);
  await report('start', last);
  return [leaf, last];
}
`;

// The driver page of a restart that comes back maximised: `body` runs once the first pane (its
// leaf in `leaf`) has the keyboard; `last`, the latest geometry, is shown when a step fails.
const maximisedDriver = (body) =>
  driverPage(String.raw`
${HELPERS}
let last = null;
await drive(async () => {
  const [leaf, start] = await startMaximised();
  last = start;
${body}
}, () => JSON.stringify(last));
`);

// A restart that comes back maximised: the changes view is refreshed with its button, then the
// window closes as it is, never shown at its normal geometry in this run.
const REFRESH = maximisedDriver(String.raw`
  await post('click', centre(q('[data-testid="sidebar-switch-source-control"]')));
  const refresh = await waitFor('the changes view', 30000, () => q('[data-testid="scm-panel"][data-state="ready"] [data-testid="scm-refresh"]'));
  await clickThenType(leaf, refresh, 'refreshed');
`);

// Another restart, maximised again: the restore button gives back the normal geometry, the
// maximise button maximises again, and after each the keyboard stays with the terminal.
const RESTORE = maximisedDriver(String.raw`
  await clickThenType(leaf, windowButton('Restore'), 'restored');
  const normal = ${JSON.stringify(NORMAL)};
  await waitFor('the normal geometry', 30000, async () => {
    last = await geometry();
    return !last.maximized && ['width', 'height', 'x', 'y'].every((k) => last[k] === normal[k]);
  });
  await report('normal', last);

  await clickThenType(leaf, windowButton('Maximize'), 'maximised');
  await waitFor('the maximised window', 30000, async () => (last = await geometry()).maximized);
  // Typing after the click pressed no button: the window is still maximised.
  await report('end', await geometry());
`);

describe("frame buttons under a window manager", { skip: hasXvfb && hasOpenbox ? false : "needs xvfb-run and openbox" }, () => {
  it("leaves the keyboard with the terminal after a click on a frame button, and restores a maximised restart to its normal geometry", () =>
    withWindow({ name: "frame", artifacts, windowManager: true }, async (w) => {
      const repo = join(w.root, "repo");
      makeRepo(repo, { files: { "README.md": "# Frame\n" } });
      writeFileSync(join(repo, "notes.txt"), "a change\n");
      const data = join(w.home, "..", "data", "app.tavro.desktop");
      const stateFile = join(data, ".window-state.json");
      mkdirSync(data, { recursive: true });
      writeFileSync(stateFile, JSON.stringify({ main: SAVED }));
      const stored = () => JSON.parse(readFileSync(stateFile, "utf8")).main;
      const settings = { githubBackupPromptDismissed: true };

      const refresh = await w.runClean({ driver: REFRESH, launchDir: repo, settings });
      assert.equal(refresh.steps.start.maximized, true);
      assert.deepEqual(refresh.steps.refreshed, { focused: true, holder: "shell input" });
      // Stored again as it was: the maximised state apart from the normal geometry.
      assert.deepEqual(stored(), SAVED);

      const restore = await w.runClean({ driver: RESTORE, launchDir: repo, settings });
      assert.deepEqual(restore.steps.restored, { focused: true, holder: "shell input" });
      assert.deepEqual(restore.steps.normal, { ...NORMAL, maximized: false });
      assert.deepEqual(restore.steps.maximised, { focused: true, holder: "shell input" });
      assert.equal(restore.steps.end.maximized, true);
      assert.deepEqual(stored(), SAVED);
    }));
});
