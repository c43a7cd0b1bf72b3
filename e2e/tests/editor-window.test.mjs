// The code editor in the real window under Xvfb: the built page in WebKitGTK opens a TypeScript
// file, the real language server underlines a planted error, a hover shows a symbol's type, and
// the window's own pixels are kept as a test artifact.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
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
  const hover = await waitFor('the hover', 20000, () => q('.cm-tooltip-hover .documentation'));
  await sleep(600);
  await report('hover', hover.textContent);
  await report('error', q('.cm-lintRange-error').textContent);
  await report('pill', q('[data-testid="lsp-pill"]')?.getAttribute('data-status') ?? null);
  await report('screenshot', await post('screenshot', 'editor-diagnostic-hover'));
});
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
});
