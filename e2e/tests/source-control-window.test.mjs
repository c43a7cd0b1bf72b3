// The source-control views in the real window under Xvfb: the panel, a diff tab and the history
// view of a real repository, each saved as a screenshot of the window and checked for content.
import assert from "node:assert/strict";
import { join } from "node:path";
import { describe, it } from "node:test";
import { repoRoot } from "../lib/harness.mjs";
import { commitAll, git, makeRepo, writeTree } from "../lib/project.mjs";
import { checkScreenshot, driverPage, hasXvfb, withWindow } from "../lib/real-window.mjs";

const artifacts = join(repoRoot, "test-artifacts", "source-control");
const SHOTS = ["source-control-panel", "source-control-diff", "source-control-history"];

const DRIVER = driverPage(String.raw`
const settle = () => painted();
await drive(async () => {
  const changes = await waitFor('the sidebar switch', 30000, () => q('[data-testid="sidebar-switch-source-control"]'));
  changes.click();
  await waitFor('the panel', 30000, () => q('[data-testid="scm-panel"][data-state="ready"] [data-testid="scm-file-row"]'));
  await settle();
  await report('rows', qa('[data-testid="scm-file-row"]').map((e) => e.getAttribute('data-path')));
  await report('panel', await post('screenshot', 'source-control-panel'));

  q('[data-testid="scm-file-row"][data-path="src/app.ts"]').click();
  await waitFor('the diff', 30000, () => q('[data-testid="diff-merge"] .cm-content'));
  await settle();
  await report('diff-text', q('[data-testid="diff-merge"]').textContent);
  await report('diff', await post('screenshot', 'source-control-diff'));

  q('[data-testid="scm-commit-graph"]').click();
  await waitFor('the history', 30000, () => qa('[data-testid="history-row"]').length >= 3);
  await settle();
  await report('history-rows', qa('[data-testid="history-row"]').length);
  await report('history', await post('screenshot', 'source-control-history'));
});
`);

/** A small project with a merged branch in its history and a few uncommitted changes. */
function makeProject(dir) {
  const app = (greeting) =>
    `export function greet(name: string): string {\n  return \`${greeting}, \${name}!\`;\n}\n\n${Array.from({ length: 12 }, (_, i) => `export const value${i} = ${i};`).join("\n")}\n`;
  makeRepo(dir, { files: { "src/app.ts": app("Hello"), "README.md": "# Demo\n" }, message: "Start the demo project" });
  git(dir, "checkout", "-q", "-b", "feature");
  writeTree(dir, { "NOTES.md": "notes\n" });
  commitAll(dir, "Write down some notes");
  git(dir, "checkout", "-q", "main");
  writeTree(dir, { "README.md": "# Demo\n\nA small project.\n" });
  git(dir, "commit", "-q", "-am", "Describe the project");
  git(dir, "merge", "-q", "--no-ff", "-m", "Merge the notes", "feature");
  writeTree(dir, { "src/app.ts": app("Good morning"), "src/extra.ts": "export const extra = true;\n", "README.md": "# Demo\n" });
  return dir;
}

describe("source control in a real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  it("shows the panel, a diff tab and the history view, and saves their screenshots", () =>
    withWindow({ name: "scm", artifacts }, async (w) => {
      const { steps } = await w.runClean({
        driver: DRIVER,
        launchDir: makeProject(join(w.root, "repo")),
        shots: SHOTS,
        settings: { githubBackupPromptDismissed: true },
      });

      assert.deepEqual(steps.rows, ["README.md", "src/app.ts", "src/extra.ts"]);
      assert.match(steps["diff-text"], /Good morning/);
      assert.match(steps["diff-text"], /Hello/);
      assert.equal(steps["history-rows"], 4);
      for (const [step, name] of [["panel", SHOTS[0]], ["diff", SHOTS[1]], ["history", SHOTS[2]]]) {
        assert.equal(steps[step], w.shot(name));
        checkScreenshot(w.shot(name), { minWidth: 600, minHeight: 400, moreColoursThan: 20 });
      }
    }));
});
