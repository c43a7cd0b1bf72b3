// The source-control views in the real window under Xvfb: the panel, a diff tab and the history
// view of a real repository, each saved as a screenshot of the window and checked for content.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { buildDir, repoRoot, tempDir } from "../lib/harness.mjs";
import { distinctColours, readPng } from "../lib/png.mjs";
import { DRIVER_HELPERS, hasXvfb, runWindow } from "../lib/real-window.mjs";

const artifacts = join(repoRoot, "test-artifacts", "source-control");
const SHOTS = ["source-control-panel", "source-control-diff", "source-control-history"];

const DRIVER = String.raw`<!doctype html>
<html class="dark"><head><meta charset="utf-8"><title>Tavro</title></head>
<body><div id="root"></div>
<script type="module">
${DRIVER_HELPERS}
const q = (s) => document.querySelector(s);
const settle = () => sleep(700);
try {
  await loadApp();
  const changes = await waitFor('the sidebar switch', 30000, () => q('[data-testid="sidebar-switch-source-control"]'));
  changes.click();
  await waitFor('the panel', 30000, () => q('[data-testid="scm-panel"][data-state="ready"] [data-testid="scm-file-row"]'));
  await settle();
  await report('rows', [...document.querySelectorAll('[data-testid="scm-file-row"]')].map((e) => e.getAttribute('data-path')));
  await report('panel', await post('screenshot', 'source-control-panel'));

  q('[data-testid="scm-file-row"][data-path="src/app.ts"]').click();
  await waitFor('the diff', 30000, () => q('[data-testid="diff-merge"] .cm-content'));
  await settle();
  await report('diff-text', q('[data-testid="diff-merge"]').textContent);
  await report('diff', await post('screenshot', 'source-control-diff'));

  q('[data-testid="scm-commit-graph"]').click();
  await waitFor('the history', 30000, () => document.querySelectorAll('[data-testid="history-row"]').length >= 3);
  await settle();
  await report('history-rows', document.querySelectorAll('[data-testid="history-row"]').length);
  await report('history', await post('screenshot', 'source-control-history'));
  await report('done', true);
} catch (e) {
  await report('failed', String((e && e.stack) || e));
}
await post('close');
</script></body></html>`;

function git(cwd, ...args) {
  return execFileSync("git", args, { cwd, encoding: "utf8", env: { ...process.env, GIT_CONFIG_GLOBAL: "/dev/null", GIT_CONFIG_NOSYSTEM: "1" } });
}

/** A small project with a merged branch in its history and a few uncommitted changes. */
function makeRepo(dir) {
  git(dir, "init", "-q", "-b", "main");
  git(dir, "config", "user.name", "Ada Tester");
  git(dir, "config", "user.email", "ada@example.com");
  mkdirSync(join(dir, "src"));
  const app = (greeting) =>
    `export function greet(name: string): string {\n  return \`${greeting}, \${name}!\`;\n}\n\n${Array.from({ length: 12 }, (_, i) => `export const value${i} = ${i};`).join("\n")}\n`;
  writeFileSync(join(dir, "src", "app.ts"), app("Hello"));
  writeFileSync(join(dir, "README.md"), "# Demo\n");
  git(dir, "add", "-A");
  git(dir, "commit", "-q", "-m", "Start the demo project");
  git(dir, "checkout", "-q", "-b", "feature");
  writeFileSync(join(dir, "NOTES.md"), "notes\n");
  git(dir, "add", "-A");
  git(dir, "commit", "-q", "-m", "Write down some notes");
  git(dir, "checkout", "-q", "main");
  writeFileSync(join(dir, "README.md"), "# Demo\n\nA small project.\n");
  git(dir, "commit", "-q", "-am", "Describe the project");
  git(dir, "merge", "-q", "--no-ff", "-m", "Merge the notes", "feature");
  writeFileSync(join(dir, "src", "app.ts"), app("Good morning"));
  writeFileSync(join(dir, "src", "extra.ts"), "export const extra = true;\n");
  writeFileSync(join(dir, "README.md"), "# Demo\n");
}

describe("source control in a real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  it("shows the panel, a diff tab and the history view, and saves their screenshots", async () => {
    assert.ok(existsSync(join(buildDir, "tavro")), "build the native side first");
    const smoke = tempDir("scm-smoke");
    const repo = tempDir("scm-repo");
    const work = tempDir("scm-window");
    try {
      makeRepo(repo.dir);
      writeFileSync(join(smoke.dir, "source-control.html"), DRIVER);
      mkdirSync(artifacts, { recursive: true });
      for (const name of SHOTS) rmSync(join(artifacts, `${name}.png`), { force: true });

      const { ended, steps, output } = await runWindow({
        smokeDir: smoke.dir,
        page: "/__smoke/source-control.html",
        launchDir: repo.dir,
        work: work.dir,
        artifacts,
        settings: { githubBackupPromptDismissed: true },
      });
      assert.equal(steps.failed, undefined, `${steps.failed}\n${output}`);
      assert.equal(steps.done, true, output);
      assert.deepEqual(ended, { code: 0, signal: null }, output);

      assert.deepEqual(steps.rows, ["README.md", "src/app.ts", "src/extra.ts"]);
      assert.match(steps["diff-text"], /Good morning/);
      assert.match(steps["diff-text"], /Hello/);
      assert.equal(steps["history-rows"], 4);
      for (const [step, name] of [["panel", SHOTS[0]], ["diff", SHOTS[1]], ["history", SHOTS[2]]]) {
        const file = join(artifacts, `${name}.png`);
        assert.equal(steps[step], file);
        const image = readPng(file);
        assert.ok(image.width >= 600 && image.height >= 400, `${name}: ${image.width}x${image.height}`);
        const colours = distinctColours(image);
        assert.ok(colours > 20, `only ${colours} colours in ${file}`);
      }
    } finally {
      smoke.remove();
      repo.remove();
      rmSync(work.dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    }
  });
});
