// Starting and restarting the real window under Xvfb, with real GDK key events: the welcome card
// takes the keyboard while it is up; skipped, it is back at the next start, until its pill is
// dismissed for good; the status
// bar names the repository of the commit graph. Each restart gets back the layout the last run
// left, closed at once after its last change; the explorer and the status bar follow the restored
// tab from the first frame; keys typed as the window appears reach a restored editor.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { repoRoot } from "../lib/harness.mjs";
import { makeRepo } from "../lib/project.mjs";
import { driverPage, hasXvfb, withWindow } from "../lib/real-window.mjs";

const artifacts = join(repoRoot, "test-artifacts", "start");

const HELPERS = String.raw`
const GDK = { ' ': 'space', '-': 'minus', '>': 'greater' };
const typeText = (text) => post('keys', [...text].map((ch) => ({ key: GDK[ch] ?? ch })));
const key = (k, mods = []) => post('key', { key: k, mods });
const look = () => q('[data-testid="onboarding"]')?.getAttribute('data-look') ?? 'hidden';
const crumbs = () => q('[data-testid="breadcrumbs"]')?.getAttribute('data-path') ?? q('[data-testid="breadcrumbs"]')?.textContent ?? null;
const tabs = () => window.__TAVRO_WORKBENCH__.tabs();
const active = () => tabs().find((t) => t.id === window.__TAVRO_WORKBENCH__.activeId()) ?? null;
const explorerRoot = () => q('[data-testid="explorer-panel"]')?.getAttribute('data-root') ?? null;
// Every distinct (explorer root, status bar folder) the page held, from its first frame (blank
// ones aside), shown or not: a loaded machine shows the window before the layout is back. Read at
// every change of the page, which a hidden window's frame callbacks would miss.
const drawn = [];
const sample = () => {
  // Blank while the saved layout is restored; after that, a folder.
  if (q('[data-testid="main-frame"]') && q('[data-testid="explorer-panel"]') && q('[data-testid="explorer-panel"]').getAttribute('data-state') !== 'starting') {
    const now = explorerRoot() + ' | ' + crumbs();
    if (drawn[drawn.length - 1] !== now) drawn.push(now);
  }
};
new MutationObserver(sample).observe(document.documentElement, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-root', 'data-path', 'data-state'] });
// The bar's text, in its light field or, once a key, click or paste brought it, in its editor.
const barText = () => q('[data-testid="block-input-bar"] [data-tavro-light-field]')?.value ?? [...document.querySelectorAll('[data-testid="block-input-bar"] .cm-line')].map((line) => {
  const copy = line.cloneNode(true);
  for (const el of copy.querySelectorAll('.cm-placeholder, .cm-shell-ghost')) el.remove();
  return copy.textContent;
}).join('\n');
`;

// First start, in the project: the welcome card is up and holds the keyboard; it is skipped. The
// commit graph names the repository in the status bar.
const FIRST = driverPage(String.raw`
${HELPERS}
await drive(async () => {
  await workbenchReady();
  const leaf = await firstTerminal();
  await waitFor('the welcome card', 30000, () => look() === 'modal');
  // The card takes the keyboard once it is drawn.
  const inCard = () => !!document.activeElement?.closest('[data-testid="onboarding-card"]');
  const card = { focused: await waitFor('the card to hold the keyboard', 15000, inCard).catch(() => false) };
  await waitFor('the input bar', 30000, () => q('[data-testid="block-input-bar"] :is(.cm-content, [data-tavro-light-field])'));
  await typeText('zzz');
  await key('Escape');
  card.after = await waitFor('the pill', 15000, () => look() === 'pill' && look());
  // The keys come in order: once the Escape has put the card away, the letters before it have
  // been handled too.
  card.bar = barText();

  await key('P', ['control', 'shift']);
  await waitFor('the palette', 15000, () => document.activeElement?.matches('[cmdk-input]'));
  await typeText('git graph');
  await waitFor('the entry', 15000, () => [...document.querySelectorAll('[cmdk-item]')].some((e) => /git graph/i.test(e.textContent)));
  await key('Return');
  await waitFor('the commit graph', 30000, () => active()?.kind === 'git-history');
  const graph = { crumbs: await waitFor('the crumbs', 15000, () => crumbs() !== 'No folder open' && crumbs()).catch(() => crumbs()) };

  // Back to the terminal, and the window closes at once: the layout it leaves is this one.
  await key('1', ['alt']);
  await waitFor('the terminal tab', 15000, () => active()?.kind === 'terminal');
  await report('first', { card, graph });
}, () => 'look: ' + look() + '\nstatus bar: ' + !!q('[data-testid="status-bar"]') + '\nfocus: ' + (document.activeElement?.outerHTML ?? '').slice(0, 300));
`);

// Second start, elsewhere: the card is back (a skip lasts one start) and is dismissed for good
// from its pill; the project's terminal comes back in front and
// the explorer and the status bar show the project from the first frame. A file opened just before
// the window closes is part of the layout it leaves.
const SECOND = (file) => driverPage(String.raw`
${HELPERS}
await drive(async () => {
  await workbenchReady();
  await firstTerminal();
  const restored = { kind: active()?.kind, cwd: active()?.cwd, root: explorerRoot(), crumbs: crumbs() };
  // The checklist stays hidden until it has decided; then it shows as the card or as the pill.
  const look2 = await waitFor('the checklist to decide', 30000, () => look() !== 'hidden' && look());
  await key('Escape');
  await waitFor('the pill', 15000, () => look() === 'pill');
  await post('click', await stableCentre(q('[data-testid="onboarding"] [aria-label="Dismiss"]')));
  const dismissed = await waitFor('the checklist gone', 15000, () => look() === 'hidden').catch(() => false);
  await report('second', { look: look2, dismissed, restored, drawn });
  window.__TAVRO_WORKBENCH__.openFile(${JSON.stringify(file)});
  await waitFor('the editor', 30000, () => active()?.kind === 'editor');
}, () => 'tabs: ' + JSON.stringify(tabs().map((t) => t.kind + ':' + (t.title ?? ''))) + '\nactive: ' + active()?.kind + '\neditor: ' + (q('[data-editor-pane]')?.getAttribute('data-state') ?? 'none') + '\nfocus: ' + (document.activeElement?.outerHTML ?? '').slice(0, 200));
`);

// Third start: the file is back in front; keys typed as soon as the window shows, before its editor
// exists, reach it once it takes the keyboard.
const THIRD = (file) => driverPage(String.raw`
${HELPERS}
const pane = () => q('[data-editor-tab]:not([aria-hidden="true"]) [data-editor-pane="' + ${JSON.stringify(file)} + '"][data-state="ready"] .cm-content');
// Where each key and each focus change went, to tell a lost key's story.
const story = [];
const where = (el) => el === document.body ? 'body' : el?.closest?.('.cm-editor') ? 'editor' : (el?.tagName ?? String(el)) + '.' + (el?.className?.baseVal ?? el?.className ?? '');
window.addEventListener('keydown', (e) => {
  const i = story.push('key ' + e.key + ' ' + where(e.target) + (e.isTrusted ? '' : ' replayed')) - 1;
  setTimeout(() => { if (e.defaultPrevented) story[i] += ' prevented'; });
});
document.addEventListener('focusin', (e) => story.push('focus ' + where(e.target)), true);
await drive(async () => {
  await waitFor('the window to show', 60000, () => document.visibilityState === 'visible', 5);
  const editorBefore = !!pane();
  await typeText('typed-early ');
  await workbenchReady();
  await waitFor('the editor', 30000, () => active()?.kind === 'editor' && pane());
  // Every key, the last one included, has been handled once the line reads as typed.
  const text = await waitFor('the typed keys', 15000, () => pane().textContent === 'typed-early hello' && pane().textContent).catch(() => pane().textContent);
  const focused = !!document.activeElement?.closest('[data-editor-pane]');
  // Saved, so the window closes without asking.
  await key('s', ['control']);
  await waitFor('the save', 15000, () => q('[data-editor-pane="' + ${JSON.stringify(file)} + '"]').getAttribute('data-dirty') === 'false');
  await report('third', { editorBefore, text, focused, tabs: tabs().map((t) => t.kind), story });
}, () => 'tabs: ' + JSON.stringify(tabs().map((t) => t.kind)) + '\nactive: ' + active()?.kind + '\nfocus: ' + (document.activeElement?.outerHTML ?? '').slice(0, 200));
`);

describe("start and restart in the real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  it("the welcome card holds the keyboard, is back after a skip until dismissed; the status bar names the commit graph's repository", () =>
    withWindow({ name: "start", artifacts }, async (w) => {
      const project = makeRepo(join(w.root, "project"), { files: { "notes.txt": "hello\n" } });
      const settings = { onboardingDismissed: false, terminalEnhanced: true };

      const first = await w.runClean({ driver: FIRST, launchDir: project, settings });
      assert.deepEqual(first.steps.first.card, { focused: true, bar: "", after: "pill" });
      assert.equal(first.steps.first.graph.crumbs, project);

      // A restart: the settings stay as the first run left them.
      const notes = join(project, "notes.txt");
      const second = await w.runClean({ driver: SECOND(notes), settings: null });
      const s = second.steps.second;
      assert.equal(s.look, "modal");
      assert.equal(s.dismissed, true);
      assert.deepEqual(s.restored, { kind: "terminal", cwd: project, root: project, crumbs: project });
      assert.deepEqual(s.drawn, [`${project} | ${project}`]);

      const third = await w.runClean({ driver: THIRD(notes), settings: null });
      const t = third.steps.third;
      assert.deepEqual(t.tabs, ["terminal", "editor"]);
      assert.equal(t.focused, true);
      assert.equal(t.text, "typed-early hello", JSON.stringify(t, null, 1));
      assert.equal(readFileSync(notes, "utf8"), "typed-early hello\n");
    }));
});
