// The explorer beside a terminal in the real window under Xvfb: a small project with an open
// folder and a git change, saved as a screenshot of the window and checked for content.
import assert from "node:assert/strict";
import { join } from "node:path";
import { describe, it } from "node:test";
import { repoRoot } from "../lib/harness.mjs";
import { makeRepo, writeTree } from "../lib/project.mjs";
import { checkScreenshot, driverPage, hasXvfb, withWindow } from "../lib/real-window.mjs";

const artifacts = join(repoRoot, "test-artifacts", "explorer");
const SHOT = "explorer-beside-terminal";

const DRIVER = driverPage(String.raw`
const row = (name) => qa('[data-testid="explorer-row"]').find((e) => e.dataset.rowName === name);
await drive(async () => {
  await waitFor('the explorer', 30000, () => q('[data-testid="explorer-panel"][data-state="loaded"] [data-testid="explorer-row"]'));
  const src = await waitFor('the src row', 30000, () => row('src'));
  src.click();
  await waitFor('the open folder', 30000, () => row('app.ts'));
  await waitFor('the git colours', 30000, () => q('[data-testid="explorer-row"][data-git="M"]'));
  await firstTerminal();
  await painted();
  await report('rows', qa('[data-testid="explorer-row"]').map((e) => e.dataset.rowName + (e.dataset.git ? ':' + e.dataset.git : '')));
  await report('shot', await post('screenshot', '${SHOT}'));
});
`);

function makeProject(dir) {
  makeRepo(dir, {
    files: {
      "src/app.ts": "export const app = 1;\n",
      "src/util.ts": "export const util = 1;\n",
      "docs/guide.md": "# Guide\n",
      "package.json": "{}\n",
      "README.md": "# Demo\n",
      ".gitignore": "dist/\n",
    },
  });
  writeTree(dir, {
    "src/app.ts": "export const app = 2;\n",
    "src/new.ts": "export const fresh = true;\n",
    "dist/bundle.js": "\n",
  });
  return dir;
}

describe("explorer in a real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  it("shows the explorer beside a terminal and saves a screenshot", () =>
    withWindow({ name: "explorer", artifacts }, async (w) => {
      const project = makeProject(join(w.root, "project"));
      const { steps } = await w.runClean({
        driver: DRIVER,
        launchDir: project,
        shots: [SHOT],
        settings: { githubBackupPromptDismissed: true },
      });

      // A folder takes the strongest colour of its files: modified over untracked.
      assert.ok(steps.rows.includes("src:M"), steps.rows.join(" "));
      assert.ok(steps.rows.includes("app.ts:M"), steps.rows.join(" "));
      assert.ok(steps.rows.includes("new.ts:U"), steps.rows.join(" "));
      assert.equal(steps.shot, w.shot(SHOT));
      checkScreenshot(w.shot(SHOT), { minWidth: 600, minHeight: 400, moreColoursThan: 20 });
    }));
});
