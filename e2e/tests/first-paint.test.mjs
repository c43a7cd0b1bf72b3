// The first frame of a page already has the stored light/dark mode: the pages' inline first-paint
// script runs under the served Content-Security-Policy (its hash is in it), and the real window,
// started under Xvfb with dark mode stored, never shows a white frame.
//
// The real-window part uses the window shell's smoke tools (TAVRO_SMOKE_DIR): the main window
// loads the app's own main page, byte for byte as the binary serves it, with one probe script
// added after the first-paint script. The probe watches for the window to become visible and
// asks the shell for screenshots at once and then every few dozen milliseconds. The shell can
// only read the window's pixels once it is shown, so the first screenshot is the earliest frame
// the tooling can capture: a frame or two after mapping, not the mapping itself.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { repoRoot, startApp, tempDir, testAssetsDir, useApp } from "../lib/harness.mjs";
import { readPng } from "../lib/png.mjs";
import { binary, hasXvfb, runXvfb, windowEnv, writeWindowSettings } from "../lib/real-window.mjs";

const SHADOW_KEY = "tavro-ui-theme-shadow";
const artifactsDir = join(repoRoot, "test-artifacts", "first-paint");

/** The text of each inline (src-less) script of a page. */
function inlineScripts(html) {
  return [...html.matchAll(/<script(\s[^>]*)?>([\s\S]*?)<\/script\s*>/gi)]
    .filter((m) => !/\ssrc\s*=/i.test(m[1] ?? ""))
    .map((m) => m[2]);
}

/** The CSP source of a script text, as the browser hashes it (line ends normalised to LF). */
function cspHash(text) {
  const normalised = text.replace(/\r\n?/g, "\n");
  return `'sha256-${createHash("sha256").update(normalised, "utf8").digest("base64")}'`;
}

function scriptSources(csp) {
  const directive = csp
    .split(";")
    .map((d) => d.trim())
    .find((d) => d.startsWith("script-src "));
  return directive ? directive.split(/\s+/).slice(1) : [];
}

/** Share of the window's inner area (the rounded corners left out) that is dark and that is light,
 * whether it is one plain colour, and the colour at its centre. */
function tally(png) {
  const { width, height, channels, pixels } = png;
  let dark = 0;
  let light = 0;
  let total = 0;
  const colours = new Set();
  for (let y = 16; y < height - 16; y += 4) {
    for (let x = 16; x < width - 16; x += 4) {
      const i = (y * width + x) * channels;
      const max = Math.max(pixels[i], pixels[i + 1], pixels[i + 2]);
      const min = Math.min(pixels[i], pixels[i + 1], pixels[i + 2]);
      colours.add((pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]);
      if (max <= 0x40) dark++;
      if (min >= 0xd0) light++;
      total++;
    }
  }
  const centre = ((height >> 1) * width + (width >> 1)) * channels;
  return {
    dark: dark / total,
    light: light / total,
    uniform: colours.size === 1,
    centre: `#${[0, 1, 2].map((k) => pixels[centre + k].toString(16).padStart(2, "0")).join("")}`,
  };
}

// ---- the page served by the binary, checked in Chromium over the loopback transport ----

describe("first-paint script under the served policy", () => {
  const session = useApp();
  let app;
  let browser;
  const pages = {};

  before(async () => {
    ({ app, browser } = session);
    const context = await browser.newContext();
    const page = await context.newPage();
    for (const name of ["index.html", "settings.html"]) {
      const response = await page.goto(app.page(`/${name}`));
      pages[name] = { html: await response.text(), csp: response.headers()["content-security-policy"] ?? "" };
    }
    await context.close();
  });

  it("lists the hash of each page's inline script in script-src", () => {
    const hashes = [];
    for (const [name, { html, csp }] of Object.entries(pages)) {
      const scripts = inlineScripts(html);
      assert.equal(scripts.length, 1, `${name} should carry exactly one inline script`);
      assert.match(scripts[0], new RegExp(SHADOW_KEY), `${name}: not the first-paint script`);
      const hash = cspHash(scripts[0]);
      assert.ok(scriptSources(csp).includes(hash), `${name}: ${hash} missing from\n${csp}`);
      hashes.push(hash);
    }
    // Both pages carry the same script.
    assert.equal(hashes[0], hashes[1]);
  });

  for (const { shadow, scheme, mode, bg } of [
    { shadow: "dark", scheme: "light", mode: "dark", bg: "rgb(10, 10, 10)" },
    { shadow: "light", scheme: "dark", mode: "light", bg: "rgb(255, 255, 255)" },
    { shadow: null, scheme: "dark", mode: "dark", bg: "rgb(10, 10, 10)" },
    { shadow: "system", scheme: "light", mode: "light", bg: "rgb(255, 255, 255)" },
  ]) {
    it(`runs in the served page: shadow ${shadow}, system ${scheme} paints ${mode}`, async () => {
      const context = await browser.newContext({ colorScheme: scheme });
      if (shadow !== null) {
        await context.addInitScript(([key, value]) => localStorage.setItem(key, value), [SHADOW_KEY, shadow]);
      }
      const page = await context.newPage();
      // Only the inline script may run: the app's own modules repaint from the stored preferences.
      await page.route(/\/assets\/.*\.js(\?.*)?$/, (route) => route.abort());
      const refused = [];
      page.on("console", (msg) => {
        if (/Content.Security.Policy|Refused to execute/i.test(msg.text())) refused.push(msg.text());
      });
      for (const path of ["/index.html", "/settings.html"]) {
        await page.goto(app.page(path), { waitUntil: "domcontentloaded" });
        const painted = await page.evaluate(() => ({
          dark: document.documentElement.classList.contains("dark"),
          light: document.documentElement.classList.contains("light"),
          bg: document.documentElement.style.backgroundColor,
        }));
        assert.deepEqual(painted, { dark: mode === "dark", light: mode === "light", bg }, path);
      }
      assert.deepEqual(refused, []);
      await context.close();
    });
  }
});

// ---- the real window under Xvfb ----

/** Runs the app in a real window under xvfb-run until it ends; gives its SMOKE step lines. */
async function runWindow(env, { timeoutMs = 60_000 } = {}) {
  const { ended, steps, output } = await runXvfb([], env, timeoutMs);
  return { ...ended, steps, output };
}

// Writes the shadow (and the preference it mirrors), then lets the window go.
const SEED_PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>seed</title></head><body>
<script>
const mode = new URLSearchParams(location.search).get("mode");
localStorage.setItem(${JSON.stringify(SHADOW_KEY)}, mode);
const post = (path, body) => fetch(path, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
post("/__smoke/report", { kind: "step", step: "seeded", value: localStorage.getItem(${JSON.stringify(SHADOW_KEY)}) })
  .then(() => post("/ipc/" + encodeURIComponent("plugin:window|destroy"), {}));
</script></body></html>`;

// Milliseconds after the window became visible at which the probe takes its screenshots.
const SCHEDULE = [0, 25, 50, 100, 150, 200, 250, 300, 400, 600, 900, 1500, 2200, 3000];
const SHOT_COUNT = SCHEDULE.length;

// Runs right after the first-paint script: notes what it did, then screenshots the window from
// the moment it is visible. Classic script, no module: nothing here may wait for the app's code.
const PROBE = `<script>
(function () {
  var root = document.documentElement;
  var early = { classes: root.className, background: root.style.backgroundColor };
  var post = function (path, body) {
    return fetch("/__smoke/" + path, { method: "POST", headers: { "Content-Type": "application/json" }, body: typeof body === "string" ? body : JSON.stringify(body == null ? null : body) })
      .then(function (r) { return r.json(); });
  };
  var report = function (step, value) { return post("report", { kind: "step", step: step, value: value }); };
  var shots = [];
  var shownAt = 0;
  var SCHEDULE = [__SCHEDULE__];
  function shoot(i) {
    if (i >= SCHEDULE.length) {
      report("shots", { early: early, shots: shots, finalClasses: root.className })
        .then(function () { return fetch("/ipc/" + encodeURIComponent("plugin:window|destroy"), { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" }); });
      return;
    }
    var wait = Math.max(0, shownAt + SCHEDULE[i] - performance.now());
    setTimeout(function () {
      var at = Math.round(performance.now() - shownAt);
      post("screenshot", "__NAME__-" + i).then(function (path) {
        shots.push({ at: at, path: path });
        shoot(i + 1);
      }, function (error) {
        shots.push({ at: at, error: String(error) });
        shoot(i + 1);
      });
    }, wait);
  }
  function watch() {
    post("windows").then(function (list) {
      var main = list.filter(function (w) { return w.label === "main"; })[0];
      if (main && main.visible) {
        shownAt = performance.now();
        shoot(0);
      } else {
        setTimeout(watch, 2);
      }
    }, function (error) { report("failed", String(error)); });
  }
  watch();
})();
</script>`.replace("__SCHEDULE__", SCHEDULE.join(", "));

describe("first frame of the real window", { skip: !hasXvfb || !existsSync(binary) ? "needs xvfb-run and a built binary" : false }, () => {
  let mainPage = "";
  const work = tempDir("first-paint");
  const captured = {};

  before(async () => {
    // The main page exactly as the binary serves it.
    const app = await startApp();
    try {
      const response = await fetch(app.url);
      assert.equal(response.status, 200);
      mainPage = await response.text();
    } finally {
      await app.stop();
    }
    assert.equal(inlineScripts(mainPage).length, 1);
    mkdirSync(artifactsDir, { recursive: true });
  });

  after(() => work.remove());

  /** Seeds the mode, starts the window again with the probed main page, and reads its frames. */
  async function capture(mode) {
    const root = join(work.dir, mode);
    const smoke = join(root, "smoke");
    mkdirSync(smoke, { recursive: true });
    // The preference the shadow mirrors, so that the page keeps the mode once it has loaded.
    writeWindowSettings(root, { theme: mode });

    writeFileSync(join(smoke, "seed.html"), SEED_PAGE);
    // The probe goes right after the first-paint script, before the app's modules and styles.
    const firstScriptEnd = mainPage.indexOf("</script>") + "</script>".length;
    const probed = mainPage.slice(0, firstScriptEnd) + PROBE.replace("__NAME__", mode) + mainPage.slice(firstScriptEnd);
    writeFileSync(join(smoke, "main.html"), probed);
    for (let i = 0; i < SHOT_COUNT; i++) rmSync(join(artifactsDir, `${mode}-${i}.png`), { force: true });

    // Nothing of this machine's environment but PATH: the window composites as it would for a user.
    const env = windowEnv(root, { PATH: process.env.PATH, TAVRO_SMOKE_DIR: smoke, TAVRO_SMOKE_TEST_ASSETS: testAssetsDir, TAVRO_SMOKE_ARTIFACTS: artifactsDir });

    // First start: the window's web storage learns the mode.
    const seed = await runWindow({ ...env, TAVRO_SMOKE_PAGE: `/__smoke/seed.html?mode=${mode}` });
    assert.equal(seed.code, 0, seed.output);
    assert.equal(seed.steps.seeded, mode, seed.output);

    // Second start: the app's main page, probed.
    const run = await runWindow({ ...env, TAVRO_SMOKE_PAGE: "/__smoke/main.html" });
    assert.equal(run.code, 0, run.output);
    assert.equal(run.steps.failed, undefined, run.steps.failed);
    const report = run.steps.shots;
    assert.ok(report, `no screenshots reported:\n${run.output}`);
    const taken = report.shots.filter((s) => s.path);
    assert.ok(taken.length >= SHOT_COUNT - 2, `too few screenshots: ${JSON.stringify(report.shots)}`);
    const frames = taken.map((s) => ({ at: s.at, file: s.path, ...tally(readPng(s.path)) }));
    writeFileSync(join(artifactsDir, `${mode}-frames.json`), `${JSON.stringify({ early: report.early, frames }, null, 2)}\n`);
    captured[mode] = { early: report.early, frames };
    return captured[mode];
  }

  const inMode = (mode, f) => {
    const [main, other] = mode === "dark" ? [f.dark, f.light] : [f.light, f.dark];
    // Text is drawn in the opposite colour, so a few pixels may be.
    return main > 0.9 && other < 0.05;
  };

  for (const mode of ["dark", "light"]) {
    it(`paints the stored ${mode} mode from the page's first frame on`, async (t) => {
      const { early, frames } = await capture(mode);

      // What the script did before anything else of the page ran.
      assert.equal(early.classes, mode);
      assert.equal(early.background, mode === "dark" ? "rgb(10, 10, 10)" : "rgb(255, 255, 255)");

      // How early the capture was depends on the machine's load: recorded, not judged.
      t.diagnostic(`first screenshot ${frames[0].at} ms after showing; frames in ${mode}-frames.json`);
      // Until the web view delivers its first frame the window shows its own background, painted
      // in the stored mode by the shell; from the page's first frame on, every frame is in it.
      const first = frames.findIndex((f) => !f.uniform || f.centre !== frames[0].centre || inMode(mode, f));
      assert.ok(first >= 0, `the page never drew: ${JSON.stringify(frames)}`);
      for (const f of frames.slice(first)) {
        assert.ok(inMode(mode, f), `the frame ${f.at} ms after showing is not ${mode}: ${JSON.stringify(f)}`);
      }
      for (const f of frames.slice(0, first)) assert.notEqual(f.centre, "#ffffff", `a white frame at ${f.at} ms`);
    });
  }

  it(
    "shows no light frame at all in dark mode",
    () => {
      const dark = captured.dark;
      assert.ok(dark, "the dark run did not happen");
      const light = dark.frames.filter((f) => !inMode("dark", f)).map((f) => `${f.at} ms: ${f.centre}`);
      assert.deepEqual(light, []);
    },
  );
});
