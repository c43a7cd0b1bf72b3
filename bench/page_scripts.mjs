#!/usr/bin/env node
// The JavaScript the main page loads at start, as a user's page asks for it: the app over its
// loopback transport in Debian's Chromium, the page opened without the automation mark, until the
// first terminal is drawn and no script has been asked for in a while. Prints the scripts' bytes
// (as served, before compression: the web view reads them from the binary) and their number.
// Several builds are measured interleaved, ROUNDS rounds (default 3), medians.
// Usage: bench/page_scripts.mjs <build dir> [<label>=<build dir> ...]
import { spawnSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { record } from "./results.mjs";

const here = dirname(fileURLToPath(import.meta.url));
// No script asked for in this long after the terminal is drawn: the start is over.
const QUIET_MS = 2000;

function hasRenderNode() {
  try {
    return readdirSync("/dev/dri").some((name) => name.startsWith("renderD"));
  } catch {
    return false;
  }
}

async function measureOnce() {
  const { launchBrowser, startApp, tempDir } = await import(join(here, "../e2e/lib/harness.mjs"));
  const launch = tempDir("page-scripts");
  const app = await startApp({ args: [launch.dir] });
  const browser = await launchBrowser();
  try {
    const page = await (await browser.newContext()).newPage();
    const scripts = new Map();
    let last = Date.now();
    page.on("response", async (response) => {
      if (response.request().resourceType() !== "script") return;
      last = Date.now();
      const body = await response.body().catch(() => null);
      scripts.set(new URL(response.url()).pathname, body?.length ?? 0);
    });
    // The real window on a machine without a GPU render node draws without acceleration and never
    // asks for the WebGL renderer; the page over the loopback transport is told the same here.
    if (!hasRenderNode()) {
      await page.addInitScript(() => {
        Object.defineProperty(window, "__TAVRO_GRAPHICS__", { value: Object.freeze({ accelerated: false, reason: "no-device", renderer: "" }) });
      });
    }
    await page.goto(app.page("/", { testHooks: false }));
    await page.locator("[data-tavro-terminal] .xterm-screen").first().waitFor({ timeout: 30_000 });
    while (Date.now() - last < QUIET_MS) await page.waitForTimeout(200);
    const bytes = [...scripts.values()].reduce((a, b) => a + b, 0);
    return { bytes, count: scripts.size, scripts: [...scripts].sort((a, b) => b[1] - a[1]) };
  } finally {
    await browser.close();
    await app.stop();
    launch.remove();
  }
}

if (process.argv[2] === "--one") {
  console.log(JSON.stringify(await measureOnce()));
} else {
  const rounds = Number(process.env.ROUNDS ?? 3);
  const builds = (process.argv.length > 2 ? process.argv.slice(2) : ["build"]).map((arg) => {
    const eq = arg.indexOf("=");
    return eq > 0 ? { label: arg.slice(0, eq), dir: resolve(arg.slice(eq + 1)) } : { label: "Tavro", dir: resolve(arg) };
  });
  const seen = new Map(builds.map((b) => [b.label, []]));
  for (let round = 0; round < rounds; round++) {
    for (const b of builds) {
      const run = spawnSync(process.execPath, [fileURLToPath(import.meta.url), "--one"], {
        env: { ...process.env, TAVRO_BUILD_DIR: b.dir },
        encoding: "utf8",
      });
      if (run.status !== 0) throw new Error(`${b.label}: ${run.stderr}`);
      const result = JSON.parse(run.stdout.trim().split("\n").at(-1));
      seen.get(b.label).push(result);
      if (process.env.VERBOSE) console.log(b.label, result.scripts.map(([p, n]) => `${p} ${n}`).join("\n  "));
    }
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  for (const [label, results] of seen) {
    const bytes = median(results.map((r) => r.bytes));
    const count = median(results.map((r) => r.count));
    console.log(`${label}: main page's scripts at start ${(bytes / 1e6).toFixed(2)} MB in ${count} files (median of ${results.length})`);
    record({ id: `page.scripts:${label}`, figure: `main page's scripts at start${label === "Tavro" ? "" : ` (${label})`}`, tavro: bytes / 1e6, unit: "MB", note: `${count} files` });
  }
}
