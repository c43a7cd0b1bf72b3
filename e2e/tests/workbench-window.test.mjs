// The real window under Xvfb: the built main page runs in WebKitGTK with a live terminal, and the
// window's own pixels are saved and checked. The shell's smoke tools (TAVRO_SMOKE_DIR) serve a
// small driver page that loads the app's own scripts, so the page is the app itself.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { describe, it } from "node:test";
import { buildDir, repoRoot, tempDir } from "../lib/harness.mjs";
import { readPng } from "../lib/png.mjs";

const artifacts = join(repoRoot, "test-artifacts", "workbench");
const hasXvfb = spawnSync("sh", ["-c", "command -v xvfb-run"]).status === 0;

// Loads the app's scripts and styles from the built index.html, waits for the first terminal to
// show a prompt, runs a command in it, takes the window's screenshot and closes the window.
const DRIVER = String.raw`<!doctype html>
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
  const leaf = await waitFor('a terminal pane', 30000, () =>
    document.querySelector('[data-tavro-terminal]')?.getAttribute('data-tavro-terminal'));
  const term = () => window.__TAVRO_TERMINAL__;
  await waitFor('the prompt', 30000, () => term()?.buffer(leaf).trim().length > 0);
  term().write(leaf, 'echo tavro-window-$((6*7))\r');
  await waitFor('the output', 15000, () => /^tavro-window-42$/m.test(term().buffer(leaf)));
  // Two frames for the rows to paint.
  await sleep(600);
  await report('screenshot', await post('screenshot', 'workbench'));
  await report('buffer', term().buffer(leaf));
  await report('info', { ...term().info(leaf), title: document.title,
    frame: !!document.querySelector('[data-testid="main-frame"]'),
    statusBar: !!document.querySelector('[data-testid="status-bar"]') });
  await report('done', true);
} catch (e) {
  await report('failed', String((e && e.stack) || e));
}
await post('close');
</script></body></html>`;


function distinctColours({ width, height, channels, pixels }) {
  const seen = new Set();
  for (let y = 0; y < height; y += 2) {
    for (let x = 0; x < width; x += 2) {
      const i = (y * width + x) * channels;
      seen.add((pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]);
    }
  }
  return seen.size;
}

/** Runs the app in a real window under Xvfb until it closes; answers its steps and exit. */
async function runWindow({ smokeDir, launchDir, work }) {
  const env = {
    ...process.env,
    HOME: join(work, "home"),
    XDG_CONFIG_HOME: join(work, "config"),
    XDG_DATA_HOME: join(work, "data"),
    XDG_CACHE_HOME: join(work, "cache"),
    XDG_RUNTIME_DIR: join(work, "run"),
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(work, "run", "no-bus")}`,
    NO_AT_BRIDGE: "1",
    // See the settings file below.
    WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    TAVRO_SMOKE_DIR: smokeDir,
    TAVRO_SMOKE_PAGE: "/__smoke/workbench.html",
    TAVRO_SMOKE_ARTIFACTS: artifacts,
  };
  for (const d of ["home", "config", "data", "cache"]) mkdirSync(join(work, d), { recursive: true });
  // The window's own pixels are read back from the X server, which sees the web view's drawing
  // only when it does not composite on the GPU; the terminal then draws with its DOM renderer.
  mkdirSync(join(work, "data", "app.tavro.desktop"), { recursive: true });
  writeFileSync(join(work, "data", "app.tavro.desktop", "tavro-settings.json"), JSON.stringify({ terminalWebglEnabled: false }));
  mkdirSync(join(work, "run"), { recursive: true, mode: 0o700 });
  const child = spawn("xvfb-run", ["-a", "-s", "-screen 0 1280x800x24", join(buildDir, "tavro"), launchDir], {
    env,
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const exit = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  const limit = new AbortController();
  const ended = await Promise.race([exit, sleep(150_000, null, { signal: limit.signal }).catch(() => null)]);
  limit.abort();
  if (ended === null) {
    process.kill(-child.pid, "SIGKILL");
    await exit;
    throw new Error(`the window did not close:\n${output}`);
  }
  const steps = {};
  for (const line of output.split("\n")) {
    if (!line.startsWith("SMOKE ")) continue;
    try {
      const j = JSON.parse(line.slice(6));
      if (j.kind === "step") steps[j.step] = j.value;
    } catch {
      // a call record cut by the pipe
    }
  }
  return { ended, steps, output };
}

describe("the workbench in a real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  it("shows the frame and a live terminal, and the screenshot is not blank", async () => {
    assert.ok(existsSync(join(buildDir, "tavro")), "build the native side first");
    const smoke = tempDir("smoke");
    const launch = tempDir("launch");
    const work = tempDir("window");
    try {
      writeFileSync(join(smoke.dir, "workbench.html"), DRIVER);
      const shot = join(artifacts, "workbench.png");
      rmSync(shot, { force: true });
      mkdirSync(artifacts, { recursive: true });

      const { ended, steps, output } = await runWindow({ smokeDir: smoke.dir, launchDir: launch.dir, work: work.dir });
      assert.equal(steps.failed, undefined, `${steps.failed}\n${output}`);
      assert.equal(steps.done, true, output);
      // The idle window passed its quit guard and ended normally.
      assert.deepEqual(ended, { code: 0, signal: null }, output);

      assert.match(steps.buffer, /^tavro-window-42$/m);
      assert.equal(steps.info.frame, true);
      assert.equal(steps.info.statusBar, true);
      assert.equal(steps.info.exitCode, null);
      assert.equal(steps.info.renderer, "dom");
      assert.equal(steps.info.cwd, launch.dir);
      assert.equal(steps.info.title, basename(launch.dir));
      assert.equal(steps.screenshot, shot);

      const image = readPng(shot);
      assert.ok(image.width >= 800 && image.height >= 500, `${image.width}x${image.height}`);
      const colours = distinctColours(image);
      // A blank or single-colour window has a handful; text and chrome give many more.
      assert.ok(colours > 20, `only ${colours} colours in ${shot}`);
    } finally {
      smoke.remove();
      launch.remove();
      // The web view's helper processes may still be finishing their cache writes.
      rmSync(work.dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    }
  });
});
