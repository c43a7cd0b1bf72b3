// A window whose page process dies at every start (here: no EGL driver for it to open, as on a
// broken graphics stack) is reloaded at once the first time, then after longer and longer waits,
// not several times a second for ever.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { describe, it } from "node:test";
import { tempDir } from "../lib/harness.mjs";
import { binary, hasXvfb, WITH_XVFB, windowEnv } from "../lib/real-window.mjs";

const RELOAD = /the page of window main ended \(\d+\); reloading it in (\d+) ms/g;

/** Runs the window until `count` reloads were logged; answers their waits, in ms. */
async function reloadWaits(env, count, limitMs) {
  const child = spawn(WITH_XVFB, ["-s", "-screen 0 1024x700x24", binary], { env, detached: true, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  const waits = () => [...output.matchAll(RELOAD)].map((m) => Number(m[1]));
  const exited = new Promise((resolve) => child.once("exit", resolve));
  try {
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`fewer than ${count} reloads in ${limitMs} ms:\n${output}`)), limitMs);
      const read = (d) => {
        output += d;
        if (waits().length >= count) {
          clearTimeout(timer);
          resolve();
        }
      };
      child.stdout.on("data", read);
      child.stderr.on("data", read);
      child.once("exit", (code, signal) => {
        clearTimeout(timer);
        reject(new Error(`the app ended (${code ?? signal}):\n${output}`));
      });
    });
  } finally {
    if (child.exitCode === null) process.kill(-child.pid, "SIGKILL");
    await exited;
  }
  return waits().slice(0, count);
}

describe("a page that keeps dying", { skip: !hasXvfb && "needs Xvfb" }, () => {
  it("is reloaded after longer and longer waits", async () => {
    const work = tempDir("page-crash");
    try {
      const env = {
        ...process.env,
        ...windowEnv(work.dir),
        // No EGL vendor: the web process aborts as it starts.
        __EGL_VENDOR_LIBRARY_FILENAMES: `${work.dir}/no-such-vendor.json`,
      };
      assert.deepEqual(await reloadWaits(env, 5, 120_000), [0, 250, 500, 1000, 2000]);
    } finally {
      work.remove();
    }
  });
});
