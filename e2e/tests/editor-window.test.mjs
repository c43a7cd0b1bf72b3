// The code editor in the real window under Xvfb: the built page in WebKitGTK opens a TypeScript
// file, the real language server underlines a planted error, a hover shows a symbol's type, and
// the window's own pixels are kept as a test artifact.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { buildDir, repoRoot, tempDir } from "../lib/harness.mjs";
import { readPng } from "../lib/png.mjs";
import { DRIVER_HELPERS, hasXvfb, runWindow } from "../lib/real-window.mjs";

const artifacts = join(repoRoot, "test-artifacts", "editor");
const PEERS = join(repoRoot, "tests", "peers");

const driver = (file) => String.raw`<!doctype html>
<html class="dark"><head><meta charset="utf-8"><title>Tavro</title></head>
<body><div id="root"></div>
<script type="module">
${DRIVER_HELPERS}
const FILE = ${JSON.stringify(file)};
try {
  await loadApp();
  await waitFor('the workbench', 30000, () => window.__TAVRO_WORKBENCH__ && document.querySelector('[data-testid="main-frame"]'));
  await waitFor('the preferences', 30000, () => window.__TAVRO_PREFS__?.store.getState().hydrated);
  window.__TAVRO_WORKBENCH__.openFile(FILE);
  const content = await waitFor('the editor', 30000, () => document.querySelector('[data-editor-pane][data-state="ready"] .cm-content'));
  await waitFor('the planted error', 90000, () => document.querySelector('.cm-lintRange-error'));
  const walker = document.createTreeWalker(content, NodeFilter.SHOW_TEXT);
  let rect = null;
  for (let node = walker.nextNode(); node && !rect; node = walker.nextNode()) {
    const i = node.textContent.indexOf('addNumbers');
    if (i < 0) continue;
    const range = document.createRange();
    range.setStart(node, i);
    range.setEnd(node, i + 'addNumbers'.length);
    rect = range.getBoundingClientRect();
  }
  const x = rect.left + rect.width / 2, y = rect.top + rect.height / 2;
  const target = document.elementFromPoint(x, y);
  for (let k = 0; k < 3; k++) {
    target.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, clientX: x + k, clientY: y }));
    await sleep(50);
  }
  const hover = await waitFor('the hover', 20000, () => document.querySelector('.cm-tooltip-hover .documentation'));
  await sleep(600);
  await report('hover', hover.textContent);
  await report('error', document.querySelector('.cm-lintRange-error').textContent);
  await report('pill', document.querySelector('[data-testid="lsp-pill"]')?.getAttribute('data-status') ?? null);
  await report('screenshot', await post('screenshot', 'editor-diagnostic-hover'));
  await report('done', true);
} catch (e) {
  await report('failed', String((e && e.stack) || e));
}
await post('close');
</script></body></html>`;

const A_TS = `export function addNumbers(left: number, right: number): number {
  return left + right;
}

export const total: number = "not a number";
`;

describe("the code editor in a real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  it("shows a diagnostic and a hover, and the screenshot is kept", async () => {
    assert.ok(existsSync(join(buildDir, "tavro")), "build the native side first");
    for (const name of ["lsp"]) assert.equal(spawnSync(join(PEERS, "install"), [name], { stdio: "inherit" }).status, 0);
    const smoke = tempDir("editor-smoke");
    const work = tempDir("editor-window");
    try {
      const home = join(work.dir, "home");
      const project = join(home, "proj");
      mkdirSync(project, { recursive: true });
      writeFileSync(join(project, "package.json"), '{ "name": "proj", "private": true }\n');
      writeFileSync(join(project, "tsconfig.json"), '{ "compilerOptions": { "strict": true }, "include": ["*.ts"] }\n');
      writeFileSync(join(project, "a.ts"), A_TS);
      writeFileSync(join(smoke.dir, "editor.html"), driver(join(project, "a.ts")));
      const shot = join(artifacts, "editor-diagnostic-hover.png");
      rmSync(shot, { force: true });
      mkdirSync(artifacts, { recursive: true });
      const { steps, output } = await runWindow({
        smokeDir: smoke.dir,
        page: "/__smoke/editor.html",
        launchDir: project,
        work: work.dir,
        artifacts,
        settings: { lspActivation: { typescript: "enabled" }, showLspStatus: true },
        env: { PATH: `${join(PEERS, "lsp", "node_modules", ".bin")}:${process.env.PATH}` },
        limitMs: 180_000,
      });
      assert.equal(steps.failed, undefined, `${steps.failed}\n${output}`);
      assert.equal(steps.done, true, output);
      assert.match(steps.hover, /function addNumbers\(left: number, right: number\): number/);
      assert.equal(steps.error, "total");
      assert.equal(steps.pill, "running");
      assert.equal(steps.screenshot, shot);
      const image = readPng(shot);
      assert.ok(image.width >= 800 && image.height >= 500, `${image.width}x${image.height}`);
    } finally {
      smoke.remove();
      rmSync(work.dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    }
  });
});
