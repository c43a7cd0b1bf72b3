// The explorer beside a terminal in the real window under Xvfb: a small project with an open
// folder and a git change, saved as a screenshot of the window and checked for content.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { buildDir, repoRoot, tempDir } from "../lib/harness.mjs";
import { distinctColours, readPng } from "../lib/png.mjs";
import { DRIVER_HELPERS, hasXvfb, runWindow } from "../lib/real-window.mjs";

const artifacts = join(repoRoot, "test-artifacts", "explorer");
const SHOT = "explorer-beside-terminal";

const DRIVER = String.raw`<!doctype html>
<html class="dark"><head><meta charset="utf-8"><title>Tavro</title></head>
<body><div id="root"></div>
<script type="module">
${DRIVER_HELPERS}
const q = (s) => document.querySelector(s);
try {
  await loadApp();
  await waitFor('the explorer', 30000, () => q('[data-testid="explorer-panel"][data-state="loaded"] [data-testid="explorer-row"]'));
  const src = await waitFor('the src row', 30000, () => [...document.querySelectorAll('[data-testid="explorer-row"]')].find((e) => e.dataset.rowName === 'src'));
  src.click();
  await waitFor('the open folder', 30000, () => [...document.querySelectorAll('[data-testid="explorer-row"]')].find((e) => e.dataset.rowName === 'app.ts'));
  await waitFor('the git colours', 30000, () => q('[data-testid="explorer-row"][data-git="M"]'));
  await waitFor('the terminal', 30000, () => q('[data-tavro-terminal] .xterm-rows'));
  await sleep(1500);
  await report('rows', [...document.querySelectorAll('[data-testid="explorer-row"]')].map((e) => e.dataset.rowName + (e.dataset.git ? ':' + e.dataset.git : '')));
  await report('shot', await post('screenshot', '${SHOT}'));
  await report('done', true);
} catch (e) {
  await report('failed', String((e && e.stack) || e));
}
await post('close');
</script></body></html>`;

function git(cwd, ...args) {
  return execFileSync("git", args, { cwd, encoding: "utf8", env: { ...process.env, GIT_CONFIG_GLOBAL: "/dev/null", GIT_CONFIG_NOSYSTEM: "1" } });
}

function makeProject(dir) {
  git(dir, "init", "-q", "-b", "main");
  git(dir, "config", "user.name", "Ada Tester");
  git(dir, "config", "user.email", "ada@example.com");
  mkdirSync(join(dir, "src"));
  mkdirSync(join(dir, "docs"));
  writeFileSync(join(dir, "src", "app.ts"), "export const app = 1;\n");
  writeFileSync(join(dir, "src", "util.ts"), "export const util = 1;\n");
  writeFileSync(join(dir, "docs", "guide.md"), "# Guide\n");
  writeFileSync(join(dir, "package.json"), "{}\n");
  writeFileSync(join(dir, "README.md"), "# Demo\n");
  writeFileSync(join(dir, ".gitignore"), "dist/\n");
  git(dir, "add", "-A");
  git(dir, "commit", "-q", "-m", "Start");
  writeFileSync(join(dir, "src", "app.ts"), "export const app = 2;\n");
  writeFileSync(join(dir, "src", "new.ts"), "export const fresh = true;\n");
  mkdirSync(join(dir, "dist"));
  writeFileSync(join(dir, "dist", "bundle.js"), "\n");
}

describe("explorer in a real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  it("shows the explorer beside a terminal and saves a screenshot", async () => {
    assert.ok(existsSync(join(buildDir, "tavro")), "build the native side first");
    const smoke = tempDir("explorer-smoke");
    const project = tempDir("explorer-project");
    const work = tempDir("explorer-window");
    try {
      makeProject(project.dir);
      writeFileSync(join(smoke.dir, "explorer.html"), DRIVER);
      mkdirSync(artifacts, { recursive: true });
      rmSync(join(artifacts, `${SHOT}.png`), { force: true });

      const { ended, steps, output } = await runWindow({
        smokeDir: smoke.dir,
        page: "/__smoke/explorer.html",
        launchDir: project.dir,
        work: work.dir,
        artifacts,
        settings: { githubBackupPromptDismissed: true },
      });
      assert.equal(steps.failed, undefined, `${steps.failed}\n${output}`);
      assert.equal(steps.done, true, output);
      assert.deepEqual(ended, { code: 0, signal: null }, output);

      // A folder takes the strongest colour of its files: modified over untracked.
      assert.ok(steps.rows.includes("src:M"), steps.rows.join(" "));
      assert.ok(steps.rows.includes("app.ts:M"), steps.rows.join(" "));
      assert.ok(steps.rows.includes("new.ts:U"), steps.rows.join(" "));
      const file = join(artifacts, `${SHOT}.png`);
      assert.equal(steps.shot, file);
      const image = readPng(file);
      assert.ok(image.width >= 600 && image.height >= 400, `${image.width}x${image.height}`);
      const colours = distinctColours(image);
      assert.ok(colours > 20, `only ${colours} colours in ${file}`);
    } finally {
      smoke.remove();
      project.remove();
      rmSync(work.dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    }
  });
});
