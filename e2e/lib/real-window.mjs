// The app in a real window under Xvfb, driven by a page of the shell's smoke tools: the driver
// page (served from the smoke folder under /__smoke/, see driver-page.mjs) runs in the main window,
// reports its steps to standard output and asks for screenshots (saved into `artifacts`) and for
// the window to close.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { buildDir, repoRoot, tempDir, testAssetsDir } from "./harness.mjs";
import { distinctColours, readPng } from "./png.mjs";

export { DOCK_HELPERS, DRIVER_HELPERS, driverPage } from "./driver-page.mjs";

export const hasXvfb = spawnSync("sh", ["-c", "command -v Xvfb && command -v xauth && command -v mcookie"]).status === 0;
// A private Xvfb whose display number the server takes itself: window suites run side by side.
export const WITH_XVFB = join(repoRoot, "scripts", "with-xvfb");
export const binary = join(buildDir, "tavro");

/** The steps a run reported, from its "SMOKE {...}" output lines. */
export function smokeSteps(output) {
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
  return steps;
}

export const hasOpenbox = spawnSync("sh", ["-c", "command -v openbox"]).status === 0;

// Runs its arguments as a command once openbox manages the display's windows (openbox runs its
// --startup command then), and stops openbox when the command ends, with the command's status.
const UNDER_OPENBOX = String.raw`
ready="$(mktemp -d)/ready"
openbox --sm-disable --startup "touch '$ready'" &
wm=$!
while [ ! -e "$ready" ]; do
  kill -0 "$wm" 2>/dev/null || { echo "openbox ended before it managed the display" >&2; exit 1; }
  sleep 0.05
done
rm -r "$(dirname "$ready")"
"$@"
code=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit "$code"
`;

/**
 * Starts `command` (an argument list) on a private Xvfb (scripts/with-xvfb) with exactly `env`,
 * the run leading a process group of its own. Answers { child, output(), exit }, `exit` giving
 * { code, signal } once the run has ended.
 */
export function spawnOnXvfb(command, env) {
  const child = spawn(WITH_XVFB, ["-s", "-screen 0 1280x800x24", ...command], {
    env,
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const exit = new Promise((resolve, reject) => {
    child.once("exit", (code, signal) => resolve({ code, signal }));
    child.once("error", reject);
  });
  return { child, output: () => output, exit };
}

/**
 * Runs `tavro [args...]` on a private Xvfb (scripts/with-xvfb) with exactly `env` until it ends; after `limitMs` the
 * whole run (Xvfb, the app and its children) is killed and the call fails. With
 * `windowManager: true` openbox manages the display (maximise, restore and focus between windows
 * work as on a desktop); without it no window manager runs. Answers
 * { ended: { code, signal }, steps, output }.
 */
export async function runXvfb(args, env, limitMs, { windowManager = false } = {}) {
  assert.ok(existsSync(binary), `no ${binary}: build the native side first, or set TAVRO_BUILD_DIR`);
  const command = windowManager ? ["sh", "-c", UNDER_OPENBOX, "sh", binary, ...args] : [binary, ...args];
  const { child, output, exit } = spawnOnXvfb(command, env);
  const limit = new AbortController();
  const ended = await Promise.race([exit, sleep(limitMs, null, { signal: limit.signal }).catch(() => null)]);
  limit.abort();
  if (ended === null) {
    process.kill(-child.pid, "SIGKILL");
    await exit;
    throw new Error(`the window did not close within ${limitMs} ms:\n${output()}`);
  }
  return { ended, steps: smokeSteps(output()), output: output() };
}

/**
 * The environment of a window run whose HOME and XDG folders lie in `work` (made here), with no
 * session or accessibility bus to talk to.
 */
export function windowEnv(work, extra = {}) {
  const dirs = { home: "home", config: "config", data: "data", cache: "cache" };
  for (const d of Object.values(dirs)) mkdirSync(join(work, d), { recursive: true });
  mkdirSync(join(work, "run"), { recursive: true, mode: 0o700 });
  return {
    HOME: join(work, dirs.home),
    XDG_CONFIG_HOME: join(work, dirs.config),
    XDG_DATA_HOME: join(work, dirs.data),
    XDG_CACHE_HOME: join(work, dirs.cache),
    XDG_RUNTIME_DIR: join(work, "run"),
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(work, "run", "no-bus")}`,
    NO_AT_BRIDGE: "1",
    ...extra,
  };
}

/** Writes the app's settings file of a window run's data folder. */
export function writeWindowSettings(work, settings) {
  mkdirSync(join(work, "data", "app.tavro.desktop"), { recursive: true });
  // The getting-started card would cover the window: dismissed unless the settings say otherwise.
  const all = { onboardingDismissed: true, ...settings };
  writeFileSync(join(work, "data", "app.tavro.desktop", "tavro-settings.json"), JSON.stringify(all));
}

/**
 * The environment of a window run whose main window shows the driver page `page` of the smoke
 * folder `smokeDir` (its HOME and XDG folders in `work`, as `windowEnv` makes them).
 */
export function smokeEnv({ smokeDir, page, work, artifacts, env: extraEnv = {} }) {
  return {
    ...process.env,
    ...extraEnv,
    ...windowEnv(work),
    TAVRO_SMOKE_DIR: smokeDir,
    TAVRO_SMOKE_TEST_ASSETS: testAssetsDir,
    TAVRO_SMOKE_PAGE: page,
    TAVRO_SMOKE_ARTIFACTS: artifacts,
  };
}

/**
 * Runs the app in a real window under Xvfb until it closes (under openbox with
 * `windowManager: true`); answers its steps and exit.
 */
export async function runWindow({ smokeDir, page, launchDir, work, artifacts, settings = {}, env: extraEnv = {}, limitMs = 150_000, windowManager = false }) {
  const env = smokeEnv({ smokeDir, page, work, artifacts, env: extraEnv });
  // The window's own pixels are read back from the X server, which sees the web view's drawing
  // only when it does not composite on the GPU: under Xvfb there is no GPU, so the app itself
  // turns compositing off and the terminal draws with its DOM renderer.
  // The plain terminal view unless the test asks for blocks: the block view has suites of its own.
  // Settings null: a restart, which keeps the settings file as the last run left it.
  if (settings !== null) writeWindowSettings(work, { terminalEnhanced: false, ...settings });
  return runXvfb([launchDir], env, limitMs, { windowManager });
}

/**
 * Runs `body(w)` with the temp folders of one window run, removed afterwards:
 * `w.home` (the window's HOME), `w.root` (a folder for the test's own files) and `w.launch` (an
 * empty folder to start in). `w.run({ driver, launchDir = w.launch, shots, ... })` writes the
 * driver page, removes the old screenshots named in `shots` from `artifacts`, runs the window
 * (the other options as runWindow's) and checks that the page finished its steps; it answers
 * { ended, steps, output }; `w.runClean(options)` runs it the same way and also checks that the app
 * exited normally (code 0, no signal). `w.shot(name)` is where the screenshot of that name lands.
 * `w.ownBash(history)` sets up the user's bash in `w.home`. With `windowManager: true` every run
 * of the window is under openbox (a run may also ask for it).
 * The folders stay between runs, so a second run is a restart of the same user's app.
 */
export async function withWindow({ name, artifacts, windowManager = false }, body) {
  const smoke = tempDir(`${name}-smoke`);
  const work = tempDir(`${name}-window`);
  const root = join(work.dir, "files");
  mkdirSync(root);
  // Its own short path: the shell's prompt shows it, and a test may read a line after the prompt.
  const launch = tempDir("launch");
  const w = {
    home: join(work.dir, "home"),
    root,
    launch: launch.dir,
    shot: (shot) => join(artifacts, `${shot}.png`),
    /** Gives the user's bash `history` and a prompt of the user's own, "own-prompt> ". */
    ownBash(history) {
      mkdirSync(w.home, { recursive: true });
      writeFileSync(join(w.home, ".bash_history"), history);
      writeFileSync(join(w.home, ".bashrc"), "PS1='own-prompt> '\n");
    },
    async run({ driver, launchDir = launch.dir, shots = [], ...options }) {
      writeFileSync(join(smoke.dir, "driver.html"), driver);
      mkdirSync(artifacts, { recursive: true });
      for (const shot of shots) rmSync(w.shot(shot), { force: true });
      const result = await runWindow({ smokeDir: smoke.dir, page: "/__smoke/driver.html", launchDir, work: work.dir, artifacts, windowManager, ...options });
      assert.equal(result.steps.failed, undefined, `${result.steps.failed}\n${result.output}`);
      assert.equal(result.steps.done, true, result.output);
      return result;
    },
    async runClean(options) {
      const result = await w.run(options);
      assert.deepEqual(result.ended, { code: 0, signal: null }, result.output);
      return result;
    },
  };
  try {
    return await body(w);
  } finally {
    smoke.remove();
    launch.remove();
    // The web view's helper processes may still be finishing their cache writes.
    work.remove();
  }
}

/**
 * Checks a window screenshot: at least this size, and more than `moreColoursThan` colours (a
 * blank or single-colour window has a handful; text and chrome give many more).
 */
export function checkScreenshot(file, { minWidth = 0, minHeight = 0, moreColoursThan = 0 } = {}) {
  const image = readPng(file);
  assert.ok(image.width >= minWidth && image.height >= minHeight, `${file}: ${image.width}x${image.height}`);
  if (moreColoursThan > 0) {
    const colours = distinctColours(image);
    assert.ok(colours > moreColoursThan, `only ${colours} colours in ${file}`);
  }
  return image;
}
