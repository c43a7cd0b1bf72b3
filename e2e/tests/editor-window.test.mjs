// The code editor in the real window under Xvfb: the built page in WebKitGTK opens a TypeScript
// file, the real language server underlines a planted error, a hover shows a symbol's type, and
// the window's own pixels are kept as a test artifact.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { describe, it } from "node:test";
import { buildDir, repoRoot, tempDir } from "../lib/harness.mjs";
import { readPng } from "../lib/png.mjs";

const artifacts = join(repoRoot, "test-artifacts", "editor");
const hasXvfb = spawnSync("sh", ["-c", "command -v xvfb-run"]).status === 0;
const PEERS = join(repoRoot, "tests", "peers");

const driver = (file) => String.raw`<!doctype html>
<html class="dark"><head><meta charset="utf-8"><title>Tavro</title></head>
<body><div id="root"></div>
<script type="module">
const post = (path, body) => fetch('/__smoke/' + path, { method: 'POST', headers: { 'Content-Type': 'application/json' },
  body: typeof body === 'string' ? body : JSON.stringify(body ?? null) }).then((r) => r.json());
const report = (step, value) => post('report', { kind: 'step', step, value });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function waitFor(what, ms, fn) {
  const end = Date.now() + ms;
  for (;;) {
    try { const v = await fn(); if (v) return v; } catch {}
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(100);
  }
}
const FILE = ${JSON.stringify(file)};
try {
  const doc = new DOMParser().parseFromString(await (await fetch('/index.html')).text(), 'text/html');
  for (const el of doc.querySelectorAll('link[rel="stylesheet"]')) {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = el.getAttribute('href');
    document.head.append(link);
  }
  for (const el of doc.querySelectorAll('script[type="module"][src]')) {
    const script = document.createElement('script');
    script.type = 'module';
    script.src = el.getAttribute('src');
    document.body.append(script);
  }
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
      for (const d of ["config", "data", "cache"]) mkdirSync(join(work.dir, d), { recursive: true });
      mkdirSync(join(work.dir, "data", "app.tavro.desktop"), { recursive: true });
      // The window's pixels are read back from the X server, which sees the web view's drawing
      // only when it does not composite on the GPU.
      writeFileSync(
        join(work.dir, "data", "app.tavro.desktop", "tavro-settings.json"),
        JSON.stringify({ terminalWebglEnabled: false, lspActivation: { typescript: "enabled" }, showLspStatus: true }),
      );
      mkdirSync(join(work.dir, "run"), { recursive: true, mode: 0o700 });
      const env = {
        ...process.env,
        PATH: `${join(PEERS, "lsp", "node_modules", ".bin")}:${process.env.PATH}`,
        HOME: home,
        XDG_CONFIG_HOME: join(work.dir, "config"),
        XDG_DATA_HOME: join(work.dir, "data"),
        XDG_CACHE_HOME: join(work.dir, "cache"),
        XDG_RUNTIME_DIR: join(work.dir, "run"),
        DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(work.dir, "run", "no-bus")}`,
        NO_AT_BRIDGE: "1",
        WEBKIT_DISABLE_COMPOSITING_MODE: "1",
        TAVRO_SMOKE_DIR: smoke.dir,
        TAVRO_SMOKE_PAGE: "/__smoke/editor.html",
        TAVRO_SMOKE_ARTIFACTS: artifacts,
      };
      const child = spawn("xvfb-run", ["-a", "-s", "-screen 0 1280x800x24", join(buildDir, "tavro"), project], { env, detached: true, stdio: ["ignore", "pipe", "pipe"] });
      let output = "";
      child.stdout.on("data", (d) => (output += d));
      child.stderr.on("data", (d) => (output += d));
      const exit = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
      const limit = new AbortController();
      const ended = await Promise.race([exit, sleep(180_000, null, { signal: limit.signal }).catch(() => null)]);
      limit.abort();
      if (ended === null) {
        process.kill(-child.pid, "SIGKILL");
        await exit;
        assert.fail(`the window did not close:\n${output}`);
      }
      const steps = {};
      for (const line of output.split("\n")) {
        if (!line.startsWith("SMOKE ")) continue;
        try {
          const j = JSON.parse(line.slice(6));
          if (j.kind === "step") steps[j.step] = j.value;
        } catch {
          // a record cut by the pipe
        }
      }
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
