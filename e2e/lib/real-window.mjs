// The app in a real window under Xvfb, driven by a page of the shell's smoke tools: the driver
// page (served from `smokeDir` under /__smoke/) runs in the main window, reports its steps to
// standard output and asks for screenshots (saved into `artifacts`) and for the window to close.
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { buildDir } from "./harness.mjs";

export const hasXvfb = spawnSync("sh", ["-c", "command -v xvfb-run"]).status === 0;

/**
 * A driver page's script preamble: `post`, `report`, `sleep`, `waitFor(what, ms, fn)` and
 * `loadApp()`, which loads the app's own styles and scripts from the built index.html.
 */
export const DRIVER_HELPERS = String.raw`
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
async function loadApp() {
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
}
`;

/** Runs the app in a real window under Xvfb until it closes; answers its steps and exit. */
export async function runWindow({ smokeDir, page, launchDir, work, artifacts, settings = {}, env: extraEnv = {}, limitMs = 150_000 }) {
  const env = {
    ...process.env,
    ...extraEnv,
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
    TAVRO_SMOKE_PAGE: page,
    TAVRO_SMOKE_ARTIFACTS: artifacts,
  };
  for (const d of ["home", "config", "data", "cache"]) mkdirSync(join(work, d), { recursive: true });
  // The window's own pixels are read back from the X server, which sees the web view's drawing
  // only when it does not composite on the GPU; the terminal then draws with its DOM renderer.
  mkdirSync(join(work, "data", "app.tavro.desktop"), { recursive: true });
  writeFileSync(
    join(work, "data", "app.tavro.desktop", "tavro-settings.json"),
    JSON.stringify({ terminalWebglEnabled: false, ...settings }),
  );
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
  const ended = await Promise.race([exit, sleep(limitMs, null, { signal: limit.signal }).catch(() => null)]);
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
