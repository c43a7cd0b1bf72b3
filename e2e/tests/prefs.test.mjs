// Preferences end to end: the real tavro process, its store plugin and the built pages. A value
// written in one window reaches the other window's preference store without a reload, lands in
// "tavro-settings.json", and is there again after the process starts anew on the same folders.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, describe, it } from "node:test";
import { openPage, startApp, tempDir, useApp } from "../lib/harness.mjs";

const SETTINGS_FILE = "tavro-settings.json";

/**
 * Preferences written by one window and checked everywhere. `given` goes through the setter,
 * `expected` is what every window, the file and the next run must hold (the setter's write rule
 * applied). `check(page, expected)`, when present, looks at what the value changed in a page
 * (a theme class, the page's language...) and runs in both windows and after the restart.
 */
const CASES = [
  { setter: "setTerminalFontSize", given: 40, key: "terminalFontSize", expected: 32 },
  { setter: "setTerminalFontFamily", given: "  JetBrains Mono ", key: "terminalFontFamily", expected: "JetBrains Mono" },
  { setter: "setShowHidden", given: true, key: "showHidden", expected: true },
  { setter: "setAiAlwaysAllowTools", given: ["bash_run", "edit", "edit"], key: "aiAlwaysAllowTools", expected: ["edit"] },
  {
    setter: "setTheme",
    given: "dark",
    key: "theme",
    expected: "dark",
    check: (page) =>
      page.waitForFunction(() => {
        const root = document.documentElement;
        return root.classList.contains("dark") && !root.classList.contains("light");
      }, null, { timeout: 10_000 }),
  },
  {
    setter: "setUiLanguage",
    given: "ja",
    key: "uiLanguage",
    expected: "ja",
    // Every page follows the language; the settings page's title shows it in words.
    check: (page) =>
      page.waitForFunction(() => {
        const title = document.querySelector('[data-testid="settings-title"]');
        return document.documentElement.lang === "ja" && (!title || title.textContent === "設定");
      }, null, { timeout: 10_000 }),
  },
];

/** Opens an app page and starts its preference store; resolves with the page once it is hydrated. */
async function openPrefsPage(context, app, path = null) {
  const opened = await openPage(context, app, { path, ready: () => window.__TAVRO_PREFS__ !== undefined });
  await opened.page.evaluate(() => window.__TAVRO_PREFS__.store.getState().init());
  return opened;
}

const prefValue = (page, key) => page.evaluate((k) => window.__TAVRO_PREFS__.store.getState()[k], key);

/** Waits until the page's store holds the value (compared as JSON). */
async function waitForPref(page, key, expected) {
  await page.waitForFunction(
    ([k, json]) => JSON.stringify(window.__TAVRO_PREFS__.store.getState()[k]) === json,
    [key, JSON.stringify(expected)],
    { timeout: 10_000 },
  );
}

describe("preferences across windows and restarts", () => {
  const work = tempDir("prefs");
  const session = useApp({ start: { workDir: work.dir } });
  after(() => work.remove());

  it("a write in one window reaches the other without a reload and is saved to the file", async () => {
    const context = await session.browser.newContext();
    const main = await openPrefsPage(context, session.app);
    const settings = await openPrefsPage(context, session.app, "/settings.html");
    // A reload would drop this mark.
    await main.page.evaluate(() => (window.__sameDocument = true));

    for (const { key, expected } of CASES) {
      assert.notDeepEqual(await prefValue(main.page, key), expected, `${key} already holds the value`);
    }
    for (const { setter, given } of CASES) {
      await settings.page.evaluate(([name, value]) => window.__TAVRO_PREFS__.setters[name](value), [setter, given]);
    }
    for (const { key, expected, check } of CASES) {
      await waitForPref(main.page, key, expected);
      assert.deepEqual(await prefValue(settings.page, key), expected);
      if (check) {
        await check(main.page, expected);
        await check(settings.page, expected);
      }
    }
    assert.equal(await main.page.evaluate(() => window.__sameDocument), true);

    // The write saved the file at once; no auto-save or exit is needed for it to be there.
    const onDisk = JSON.parse(readFileSync(join(session.app.dataDir, SETTINGS_FILE), "utf8"));
    for (const { key, expected } of CASES) assert.deepEqual(onDisk[key], expected, `${key} in ${SETTINGS_FILE}`);

    assert.deepEqual([...main.problems, ...settings.problems], []);
    await context.close();
  });

  it("the values are there again after the process starts anew on the same folders", async () => {
    await session.app.stop();
    session.app = await startApp({ workDir: work.dir });
    const context = await session.browser.newContext();
    const { page, problems } = await openPrefsPage(context, session.app);
    for (const { key, expected, check } of CASES) {
      assert.deepEqual(await prefValue(page, key), expected, key);
      if (check) await check(page, expected);
    }
    assert.equal(await page.evaluate(() => window.__TAVRO_PREFS__.store.getState().hydrated), true);
    assert.deepEqual(problems, []);
    await context.close();
  });
});
