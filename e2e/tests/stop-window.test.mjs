// The app stopped as a desktop session's end or a service manager's stop does it: SIGTERM to the
// app's whole process group, so the page's own process gets it too and ends first. That end is
// part of the stop: the page is not loaded again (no second page, no new shell), the app exits
// normally, and the layout stays as the page last stored it.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { describe, it } from "node:test";
import { tempDir } from "../lib/harness.mjs";
import { binary, driverPage, hasXvfb, smokeEnv, smokeSteps, spawnOnXvfb, writeWindowSettings } from "../lib/real-window.mjs";

// The page opens a file, so that the stored layout is one of its own, and stays up.
const DRIVER = (file) =>
  driverPage(String.raw`
await drive(async () => {
  await workbenchReady();
  await firstTerminal();
  window.__TAVRO_WORKBENCH__.openFile(${JSON.stringify(file)});
  await waitFor('the editor tab', 30000, () => window.__TAVRO_WORKBENCH__.tabs().some((t) => t.kind === 'editor'));
  await report('ready', true);
  return () => {};
});
`);

/** Reads a file, or null while it is not there (or half written). */
function readJson(path) {
  try {
    return JSON.parse(readFileSync(path, "utf8"));
  } catch {
    return null;
  }
}

/** Waits until `fn` answers something; the limit only keeps a broken run from hanging. */
async function until(what, fn, output, limitMs = 60_000) {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = fn();
    if (value) return value;
    if (Date.now() > end) throw new Error(`no ${what}:\n${output()}`);
    await sleep(100);
  }
}

describe("SIGTERM to the app's whole process group", { skip: !hasXvfb && "needs Xvfb" }, () => {
  it("ends the app without loading its page again, the layout kept", async (t) => {
    const work = tempDir("stop-window");
    const smoke = tempDir("stop-window-smoke");
    const launch = tempDir("launch");
    let child = null;
    let exited = null;
    try {
      const file = join(launch.dir, "notes.txt");
      writeFileSync(file, "notes\n");
      writeFileSync(join(smoke.dir, "driver.html"), DRIVER(file));
      writeWindowSettings(work.dir, { terminalEnhanced: false });
      const env = smokeEnv({ smokeDir: smoke.dir, page: "/__smoke/driver.html", work: work.dir, artifacts: work.dir });
      // The app leads a process group of its own, as under a session or service manager; the
      // display server stays outside it.
      const pidFile = join(work.dir, "app.pid");
      const run = spawnOnXvfb(["sh", "-c", 'echo $$ >"$0" && exec setsid "$@"', pidFile, binary, launch.dir], env);
      child = run.child;
      const exit = run.exit.then((ended) => (exited = ended));
      const log = run.output;

      await until("ready page", () => {
        if (exited) throw new Error(`the app ended (${JSON.stringify(exited)}):\n${log()}`);
        const steps = smokeSteps(log());
        if (steps.failed) throw new Error(`${steps.failed}\n${log()}`);
        return steps.ready;
      }, log);
      const spaces = join(work.dir, "data", "app.tavro.desktop", "tavro-spaces.json");
      const stored = await until("stored layout with the file", () => JSON.stringify(readJson(spaces) ?? "").includes("notes.txt") && readFileSync(spaces, "utf8"), log);

      const app = Number(readFileSync(pidFile, "utf8"));
      const sent = performance.now();
      process.kill(-app, "SIGTERM");
      await Promise.race([exit, until("exit", () => exited, log)]);
      t.diagnostic(`exited ${Math.round(performance.now() - sent)} ms after the signal`);

      const output = log();
      assert.doesNotMatch(output, /reloading it in/);
      // The page did end before the app (else this run saw a plain close).
      assert.match(output, /the page of window main ended \(\d+\) while the app stops/);
      assert.deepEqual(exited, { code: 0, signal: null }, output);
      assert.equal(readFileSync(spaces, "utf8"), stored);
    } finally {
      if (child && exited === null) process.kill(-child.pid, "SIGKILL");
      smoke.remove();
      launch.remove();
      work.remove();
    }
  });
});
