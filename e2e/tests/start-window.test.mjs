// Starting and restarting the real window under Xvfb, with real GDK key events: the welcome card
// takes the keyboard while it is up and, once skipped, stays away at the next start; the status
// bar names the repository of the commit graph.
import assert from "node:assert/strict";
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
const barText = () => [...document.querySelectorAll('[data-testid="block-input-bar"] .cm-line')].map((line) => {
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
  const card = { focused: !!document.activeElement?.closest('[data-testid="onboarding-card"]') };
  await typeText('zzz');
  card.bar = barText();
  await key('Escape');
  card.after = await waitFor('the pill', 15000, () => look() === 'pill' && look());

  await key('P', ['control', 'shift']);
  await waitFor('the palette', 15000, () => document.activeElement?.matches('[cmdk-input]'));
  await typeText('git graph');
  await waitFor('the entry', 15000, () => [...document.querySelectorAll('[cmdk-item]')].some((e) => /git graph/i.test(e.textContent)));
  await key('Return');
  await waitFor('the commit graph', 30000, () => active()?.kind === 'git-history');
  const graph = { crumbs: await waitFor('the crumbs', 15000, () => crumbs() !== 'No folder open' && crumbs()).catch(() => crumbs()) };

  await report('first', { card, graph });
}, () => 'look: ' + look() + '\nstatus bar: ' + !!q('[data-testid="status-bar"]') + '\nfocus: ' + (document.activeElement?.outerHTML ?? '').slice(0, 300));
`);

// Second start, elsewhere: the card stays skipped.
const SECOND = driverPage(String.raw`
${HELPERS}
await drive(async () => {
  await workbenchReady();
  // The card would be back by now.
  await sleep(1000);
  await report('second', { look: look() });
}, () => 'tabs: ' + JSON.stringify(tabs().map((t) => t.kind + ':' + (t.title ?? ''))) + '\nactive: ' + active()?.kind + '\neditor: ' + (q('[data-editor-pane]')?.getAttribute('data-state') ?? 'none') + '\nfocus: ' + (document.activeElement?.outerHTML ?? '').slice(0, 200));
`);

describe("start and restart in the real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  it("the welcome card holds the keyboard and stays skipped; the status bar names the commit graph's repository", () =>
    withWindow({ name: "start", artifacts }, async (w) => {
      const project = makeRepo(join(w.root, "project"), { files: { "notes.txt": "hello\n" } });
      const settings = { onboardingDismissed: false, terminalEnhanced: true };

      const first = await w.runClean({ driver: FIRST, launchDir: project, settings });
      assert.deepEqual(first.steps.first.card, { focused: true, bar: "", after: "pill" });
      assert.equal(first.steps.first.graph.crumbs, project);

      // A restart: the settings stay as the first run left them.
      const second = await w.runClean({ driver: SECOND, settings: null });
      const s = second.steps.second;
      assert.equal(s.look, "pill");
    }));
});
