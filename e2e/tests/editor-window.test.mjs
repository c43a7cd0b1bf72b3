// The code editor in the real window under Xvfb: the built page in WebKitGTK opens a TypeScript
// file, the real language server underlines a planted error, a hover shows a symbol's type, and
// the window's own pixels are kept as a test artifact. Typed through real key events, saves and
// auto-saves never ask about the pane's own writes and never lose a key.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { repoRoot } from "../lib/harness.mjs";
import { writeTree } from "../lib/project.mjs";
import { checkScreenshot, driverPage, hasXvfb, withWindow } from "../lib/real-window.mjs";

const artifacts = join(repoRoot, "test-artifacts", "editor");
const PEERS = join(repoRoot, "tests", "peers");

const driver = (file) => driverPage(String.raw`
const FILE = ${JSON.stringify(file)};
await drive(async () => {
  await workbenchReady();
  window.__TAVRO_WORKBENCH__.openFile(FILE);
  const content = await waitFor('the editor', 30000, () => q('[data-editor-pane][data-state="ready"] .cm-content'));
  await waitFor('the planted error', 90000, () => q('.cm-lintRange-error'));
  const { x, y } = textCentre(content, 'addNumbers');
  const target = document.elementFromPoint(x, y);
  for (let k = 0; k < 3; k++) {
    target.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, clientX: x + k, clientY: y }));
    await painted(1);
  }
  const hover = await waitFor('the hover', 20000, () => q('.cm-tooltip-hover .documentation'));
  await painted();
  await report('hover', hover.textContent);
  await report('error', q('.cm-lintRange-error').textContent);
  await report('pill', q('[data-testid="lsp-pill"]')?.getAttribute('data-status') ?? null);
  await report('screenshot', await post('screenshot', 'editor-diagnostic-hover'));
});
`);

// F12 from b.ts to the definition in a.ts while a hover popup of b.ts shows: the popup lives in
// the page body, so the pane left behind has to take it away (WebKit sends no pointer events to
// the hidden pane while the pointer rests).
const f12Driver = (from, to) => driverPage(String.raw`
const FROM = ${JSON.stringify(from)}, TO = ${JSON.stringify(to)};
await drive(async () => {
  await workbenchReady();
  window.__TAVRO_WORKBENCH__.openFile(FROM);
  const content = await waitFor('b.ts', 30000, () => q('[data-editor-pane="' + FROM + '"][data-state="ready"] .cm-content'));
  await waitFor('the server', 90000, () => q('[data-testid="lsp-pill"][data-status="running"]'));
  const { x, y } = textCentre(content, 'addNumbers');
  await post('click', { x, y });
  const hover = await waitFor('the hover', 30000, async () => {
    document.elementFromPoint(x, y)?.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, clientX: x + 1, clientY: y }));
    await painted(1);
    return q('.cm-tooltip-hover .documentation');
  }, 400);
  await report('hover', hover.textContent);
  // A server still reading the project may answer the first definition request with nothing.
  const front = () => q('[data-editor-tab]:not([aria-hidden="true"]) [data-editor-pane="' + TO + '"]');
  await waitFor('a.ts in front', 60000, async () => {
    if (front()) return true;
    await post('key', { key: 'F12' });
    return waitFor('the definition', 5000, front).catch(() => false);
  }, 0);
  const gone = await waitFor('the popup to go', 5000, () => !q('.cm-tooltip-hover')).then(() => true, () => false);
  await report('popupAfterF12', gone ? null : q('.cm-tooltip-hover').textContent);
});
`);

// Keys go through the window as typing does; the watcher's report of every save reaches the pane
// while keys typed after the save are still unsaved.
const typingDriver = (file) => driverPage(String.raw`
const FILE = ${JSON.stringify(file)};
await drive(async () => {
  await workbenchReady();
  const ipc = window.__TAVRO_IPC__;
  const reports = [];
  await ipc.listen('fs:changed', ({ payload }) => { if (payload.paths.includes(FILE)) reports.push(Date.now()); });
  let asked = 0;
  new MutationObserver(() => { if (q('[data-testid="changed-on-disk"]')) asked++; }).observe(document.body, { childList: true, subtree: true });
  window.__TAVRO_WORKBENCH__.openFile(FILE);
  const content = await waitFor('the editor', 30000, () => q('[data-editor-pane][data-state="ready"] .cm-content'));
  const text = () => q('[data-editor-pane] .cm-content').textContent;
  const disk = async () => (await ipc.invoke('fs_read_file', { path: FILE })).content;
  const key = (k, mods = []) => post('key', { key: k, mods });
  // The watcher's next report of the file, and the pane's look at the disk that it starts.
  async function nextReport(since) {
    await waitFor('the watcher to report the save', 20000, () => reports.some((t) => t > since));
    await disk();
    await disk();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  }
  content.focus();
  await key('End', ['control']);

  // Type, save, type on at once.
  await key('a');
  await waitFor('the first key', 30000, () => text() === 'starta');
  const saved = Date.now();
  await key('s', ['control']);
  await key('b');
  await waitFor('the save', 10000, async () => (await disk()) === 'starta');
  await nextReport(saved);
  await report('afterSave', { text: text(), asked, dirty: q('[data-editor-pane]').dataset.dirty });

  // Auto-save after 300 ms, the next key typed as soon as a save lands.
  await window.__TAVRO_PREFS__.writePref('editorAutoSaveDelay', 300);
  await window.__TAVRO_PREFS__.writePref('editorAutoSave', true);
  let typed = 'startab';
  const started = Date.now();
  // From before the last key: the watcher may report its save before the disk shows it here.
  let last = started;
  for (const ch of 'throughautosave') {
    last = Date.now();
    await key(ch);
    typed += ch;
    await waitFor('the auto-save of ' + typed, 10000, async () => (await disk()) === typed, 30);
  }
  await nextReport(last);
  await report('autoSave', { text: text(), disk: await disk(), asked, reports: reports.filter((t) => t > started).length });
}, () => 'text: ' + q('[data-editor-pane] .cm-content')?.textContent);
`);

const A_TS = `export function addNumbers(left: number, right: number): number {
  return left + right;
}

export const total: number = "not a number";
`;

describe("the code editor in a real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  it("shows a diagnostic and a hover, and the screenshot is kept", () =>
    withWindow({ name: "editor", artifacts }, async (w) => {
      for (const name of ["lsp"]) assert.equal(spawnSync(join(PEERS, "install"), [name], { stdio: "inherit" }).status, 0);
      const project = join(w.home, "proj");
      writeTree(project, {
        "package.json": '{ "name": "proj", "private": true }\n',
        "tsconfig.json": '{ "compilerOptions": { "strict": true }, "include": ["*.ts"] }\n',
        "a.ts": A_TS,
      });
      const { steps } = await w.run({
        driver: driver(join(project, "a.ts")),
        launchDir: project,
        shots: ["editor-diagnostic-hover"],
        settings: { lspActivation: { typescript: "enabled" }, showLspStatus: true },
        env: { PATH: `${join(PEERS, "lsp", "node_modules", ".bin")}:${process.env.PATH}` },
        limitMs: 180_000,
      });
      assert.match(steps.hover, /function addNumbers\(left: number, right: number\): number/);
      assert.equal(steps.error, "total");
      assert.equal(steps.pill, "running");
      assert.equal(steps.screenshot, w.shot("editor-diagnostic-hover"));
      checkScreenshot(w.shot("editor-diagnostic-hover"), { minWidth: 800, minHeight: 500 });
    }));

  it("F12 to another file takes the hover popup of the file it left away", () =>
    withWindow({ name: "editor-f12", artifacts }, async (w) => {
      assert.equal(spawnSync(join(PEERS, "install"), ["lsp"], { stdio: "inherit" }).status, 0);
      const project = join(w.home, "proj");
      writeTree(project, {
        "package.json": '{ "name": "proj", "private": true }\n',
        "tsconfig.json": '{ "compilerOptions": { "strict": true }, "include": ["*.ts"] }\n',
        "a.ts": A_TS,
        "b.ts": 'import { addNumbers } from "./a";\n\nexport const three = addNumbers(1, 2);\n',
      });
      const { steps } = await w.run({
        driver: f12Driver(join(project, "b.ts"), join(project, "a.ts")),
        launchDir: project,
        settings: { lspActivation: { typescript: "enabled" }, showLspStatus: true },
        env: { PATH: `${join(PEERS, "lsp", "node_modules", ".bin")}:${process.env.PATH}` },
        limitMs: 180_000,
      });
      assert.match(steps.hover, /addNumbers/);
      assert.equal(steps.popupAfterF12, null);
    }));

  it("typing through a save and through auto-saves never asks about the pane's own writes and loses no key", () =>
    withWindow({ name: "editor-typing", artifacts }, async (w) => {
      const project = join(w.root, "typing");
      writeTree(project, { "notes.txt": "start" });
      const { steps } = await w.run({ driver: typingDriver(join(project, "notes.txt")), launchDir: project, limitMs: 120_000 });
      assert.deepEqual(steps.afterSave, { text: "startab", asked: 0, dirty: "true" });
      const typed = "startabthroughautosave";
      assert.equal(steps.autoSave.text, typed);
      assert.equal(steps.autoSave.disk, typed);
      assert.equal(steps.autoSave.asked, 0);
      // The watcher reported saves while keys were still unsaved.
      assert.ok(steps.autoSave.reports >= 2, `${steps.autoSave.reports} reports`);
      assert.equal(readFileSync(join(project, "notes.txt"), "utf8"), typed);
    }));
});
