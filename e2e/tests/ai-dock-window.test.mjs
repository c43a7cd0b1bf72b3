// The AI dock in the real window under Xvfb: the app runs the real claude program against the
// stand-in of the model API; the dock shows a rendered answer (a list, a table and a code block)
// and, for a refused key from the environment, the error that names that key. The window's own
// pixels are saved and checked.
import assert from "node:assert/strict";
import { join } from "node:path";
import { describe, it } from "node:test";
import { usePeerModel } from "../lib/claude-peer.mjs";
import { repoRoot } from "../lib/harness.mjs";
import { checkScreenshot, DOCK_HELPERS, driverPage, hasXvfb, withWindow } from "../lib/real-window.mjs";

const artifacts = join(repoRoot, "test-artifacts", "ai-dock");

// Opens the dock with its button, sends two messages through the composer and its Send button,
// and takes the window's screenshot after each answer.
const DRIVER = driverPage(String.raw`${DOCK_HELPERS}
const dockAnswers = (text) => qa('[data-testid="ai-message"][data-role="assistant"]').some((m) => m.textContent.includes(text));
// The log follows what it shows last (it scrolls there smoothly).
const atBottom = () => waitFor('the log at its end', 10000, () => { const s = q('[data-ai-scroll]'); return s && s.scrollTop + s.clientHeight >= s.scrollHeight - 2; });
await drive(async () => {
  await firstTerminal();
  await openDock();

  await ask('[markdown] how did the build go?');
  await waitFor('the rendered answer', 60000, () => dockAnswers('Build report'));
  await idle();
  const answer = qa('[data-testid="ai-message"][data-role="assistant"]').pop();
  await report('answer', { items: answer.querySelectorAll('li').length, cells: answer.querySelectorAll('table td').length,
    code: !!answer.querySelector('pre'), rawTable: answer.textContent.includes('| step |') });
  await atBottom();
  await painted();
  await report('answerShot', await post('screenshot', 'ai-dock-answer'));

  await ask('[auth] are you there?');
  await waitFor('the refused key', 60000, () => q('[data-testid="ai-error"][data-kind="env-key"]'));
  await idle();
  await report('refused', { card: q('[data-testid="ai-error"]').textContent, signIn: !!q('[data-testid="claude-signin-card"]'),
    chip: q('[data-testid="agent-activity-chip"]')?.textContent ?? null });
  await atBottom();
  await painted();
  await report('refusedShot', await post('screenshot', 'ai-dock-key-refused'));
});
`);

describe("the AI dock in a real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  const peer = usePeerModel("claude");

  it("shows a rendered answer and, for the environment's refused key, that key's error", () =>
    withWindow({ name: "ai-dock", artifacts }, async (w) => {
      const { steps } = await w.runClean({ driver: DRIVER, shots: ["ai-dock-answer", "ai-dock-key-refused"], env: peer.env() });

      assert.deepEqual(steps.answer, { items: 3, cells: steps.answer.cells, code: true, rawTable: false });
      assert.ok(steps.answer.cells >= 2, "the table has cells");
      assert.match(steps.refused.card, /^Claude Code's API key \(ANTHROPIC_API_KEY\) was refused\./);
      assert.equal(steps.refused.signIn, false);
      assert.equal(steps.refused.chip, "Claude Code's API key (ANTHROPIC_API_KEY) was refused");
      assert.equal(steps.answerShot, w.shot("ai-dock-answer"));
      assert.equal(steps.refusedShot, w.shot("ai-dock-key-refused"));
      checkScreenshot(w.shot("ai-dock-answer"), { minWidth: 800, minHeight: 500, moreColoursThan: 20 });
      checkScreenshot(w.shot("ai-dock-key-refused"), { minWidth: 800, minHeight: 500, moreColoursThan: 20 });
    }));
});
