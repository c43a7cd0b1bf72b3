// The settings window end to end: its page and the main window's page in one Chromium context
// against the real native process over the loopback transport. What the settings window changes
// reaches the main window at once, without a reload; a rebound shortcut works in the main window;
// a custom theme file is imported and applied; the window closes with its close control and Escape.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { openPage, screenshot, tempDir, useApp } from "../lib/harness.mjs";
import { barTabs, visibleLeaves, waitForLine, waitForPanes, waitForShell } from "../lib/terminal-page.mjs";

const SECTIONS = ["general", "terminal", "themes", "shortcuts", "models", "about"];

const tabCount = (page) => barTabs(page).count();

/** The value of a custom property on the page's root, as the theme wrote it. */
const rootProperty = (page, name) => page.evaluate((n) => document.documentElement.style.getPropertyValue(n).trim(), name);

async function choose(page, selectTestId, optionName) {
  await page.getByTestId(selectTestId).click();
  await page.getByRole("option", { name: optionName, exact: true }).click();
}

describe("settings window", () => {
  const session = useApp({ launch: "settings" });
  const files = tempDir("settings-files");
  let main;
  let settings;
  const problems = [];
  const closes = [];

  before(async () => {
    const context = await session.browser.newContext({ viewport: { width: 1280, height: 800 } });
    let watched;
    ({ page: main, problems: watched } = await openPage(context, session.app, { ready: () => window.__TAVRO_TERMINAL__ !== undefined, timeout: 15_000 }));
    problems.push(watched);
    await waitForPanes(main, 1, 15_000);
    const [leaf] = await visibleLeaves(main);
    await waitForShell(main, leaf);
    // A reload would drop this mark.
    await main.evaluate(() => (window.__sameDocument = true));

    ({ page: settings, problems: watched } = await openPage(context, session.app, {
      path: "/settings.html",
      beforeGoto: async (page) => {
        await page.setViewportSize({ width: 900, height: 700 });
        // Headless there is no window to hide: the page's requests to close it are recorded here.
        await page.route(/\/ipc\/plugin%3Awindow%7Cclose$/, async (route) => {
          closes.push(Date.now());
          await route.fulfill({ status: 200, contentType: "application/json", body: "null" });
        });
      },
    }));
    problems.push(watched);
    await settings.getByTestId("settings-window").waitFor();
    await settings.waitForFunction(() => window.__TAVRO_PREFS__.store.getState().hydrated);
  });

  after(() => files.remove());

  it("theme, mode, language, terminal font size and zoom reach the main window without a reload", async () => {
    // Mode and theme.
    await settings.getByTestId("nav-general").click();
    await settings.getByTestId("mode-dark").click();
    await main.waitForFunction(() => document.documentElement.classList.contains("dark"));
    await settings.getByTestId("nav-themes").click();
    await settings.getByTestId("theme-tile-nord").click();
    await main.waitForFunction(() => document.documentElement.style.getPropertyValue("--background").trim() === "#2e3440");
    assert.equal(await rootProperty(settings, "--background"), "#2e3440");

    // Terminal font size: the main window's terminal draws at the new size.
    const [leaf] = await visibleLeaves(main);
    await settings.getByTestId("nav-terminal").click();
    await choose(settings, "font-size-select", "18 px");
    await main.waitForFunction((id) => window.__TAVRO_TERMINAL__.info(id)?.fontSize === 18, leaf);

    // Zoom: the Bigger button steps by 0.05; the terminal scales its own text with it.
    await settings.getByTestId("nav-general").click();
    await settings.getByRole("button", { name: "Bigger" }).click();
    await main.waitForFunction(() => document.documentElement.style.getPropertyValue("--app-zoom") === "1.05");
    assert.equal(await settings.evaluate(() => document.documentElement.style.getPropertyValue("--app-zoom")), "1.05");
    assert.equal(await settings.getByTestId("zoom-percent").innerText(), "105%");
    await main.waitForFunction((id) => window.__TAVRO_TERMINAL__.info(id)?.fontSize === 19, leaf);

    // Language: both pages speak Japanese.
    await choose(settings, "language-select", "日本語");
    await main.waitForFunction(() => document.documentElement.lang === "ja");
    await main.getByText("ファイル", { exact: true }).waitFor();
    await settings.getByTestId("settings-title").filter({ hasText: "設定" }).waitFor();
    await screenshot(settings, "settings-general-ja");
    await choose(settings, "language-select", "English");
    await main.waitForFunction(() => document.documentElement.lang === "en");

    assert.equal(await main.evaluate(() => window.__sameDocument), true);
  });

  it("a shortcut rebound in the Shortcuts section works in the main window at once", async () => {
    await settings.getByTestId("nav-shortcuts").click();
    const row = settings.getByTestId("shortcut-tab.new");
    await row.hover();
    await row.getByTestId("change-binding").click();
    await row.getByTestId("recording").waitFor();
    await settings.keyboard.press("Control+Alt+KeyN");
    await row.getByTestId("bindings").filter({ hasText: "CtrlAltN" }).waitFor();
    await main.waitForFunction(() => JSON.stringify(window.__TAVRO_PREFS__.store.getState().shortcuts["tab.new"]) === JSON.stringify([{ key: "n", ctrl: true, alt: true }]));

    const [leaf] = await visibleLeaves(main);
    await main.locator(`[data-tavro-terminal="${leaf}"]`).click();
    await main.keyboard.press("Control+Alt+KeyN");
    await main.waitForFunction(() => document.querySelectorAll('[data-testid="bar-tab"]').length === 2);
    // The old keys are no longer the workbench's: Ctrl+Shift+T goes to the terminal and opens
    // nothing (the line typed after it arrives, so it has been handled).
    const [opened] = await visibleLeaves(main);
    await waitForShell(main, opened);
    await main.locator(`[data-tavro-terminal="${opened}"]`).click();
    await main.keyboard.press("Control+Shift+KeyT");
    await main.keyboard.type("echo after-$((2+3))");
    await main.keyboard.press("Enter");
    await waitForLine(main, opened, "after-5");
    assert.equal(await tabCount(main), 2);
    // The new-tab menu shows the new keys.
    await main.getByRole("button", { name: "New tab" }).click();
    assert.match(await main.getByRole("menuitem", { name: /^Terminal/ }).innerText(), /Ctrl\+Alt\+N/);
    await main.keyboard.press("Escape");

    await row.hover();
    await row.getByTestId("reset-binding").click();
    await row.getByTestId("bindings").filter({ hasText: "CtrlShiftT" }).waitFor();
    await main.waitForFunction(() => window.__TAVRO_PREFS__.store.getState().shortcuts["tab.new"] === undefined);
    await main.keyboard.press("Control+Shift+KeyW");
    await main.waitForFunction(() => document.querySelectorAll('[data-testid="bar-tab"]').length === 1);
  });

  it("imports a custom theme file and applies it in both windows; a bad file says why", async () => {
    const theme = {
      id: "e2e-ocean",
      name: "E2E Ocean",
      variants: { dark: { colors: { background: "#012345", foreground: "#f0f0f0", primary: "#44aaff" } } },
    };
    const good = join(files.dir, "ocean.tavro-theme");
    const bad = join(files.dir, "broken.tavro-theme");
    writeFileSync(good, JSON.stringify(theme, null, 2));
    writeFileSync(bad, JSON.stringify({ id: "X", name: "bad", variants: {} }));

    await settings.getByTestId("nav-themes").click();
    await settings.getByTestId("themes-advanced").click();
    await settings.getByTestId("theme-input").setInputFiles(bad);
    await settings.getByTestId("theme-error").filter({ hasText: "broken.tavro-theme: id must be a kebab-case string (a-z, 0-9, -)" }).waitFor();

    await settings.getByTestId("theme-input").setInputFiles(good);
    await settings.getByTestId("theme-error").waitFor({ state: "detached" });
    await settings.locator('[data-testid="theme-tile-e2e-ocean"][aria-checked="true"]').waitFor();
    await main.waitForFunction(() => document.documentElement.style.getPropertyValue("--background").trim() === "#012345");
    assert.equal(await main.evaluate(() => window.__TAVRO_PREFS__.store.getState().themeId), "e2e-ocean");
    await screenshot(settings, "settings-themes-custom");

    // Removing the chosen custom theme falls back to Tavro Flame everywhere.
    const tile = settings.getByTestId("theme-tile-e2e-ocean");
    await tile.hover();
    await settings.getByTestId("theme-remove-e2e-ocean").click();
    await main.waitForFunction(() => window.__TAVRO_PREFS__.store.getState().themeId === "tavro-flame");
    await settings.getByTestId("theme-tile-e2e-ocean").waitFor({ state: "detached" });
  });

  it("About names the version and says calmly that no update source is configured", async () => {
    await settings.getByTestId("nav-about").click();
    await settings.getByTestId("about-version").filter({ hasText: /^v\d+\.\d+\.\d+$/ }).waitFor();
    assert.match(await settings.getByTestId("about-build").innerText(), /^Linux( · .+)? · v\d+\.\d+\.\d+$/);
    assert.match(await settings.getByTestId("update-unconfigured").innerText(), /No update source is configured for this build/);
    assert.equal(await settings.getByTestId("update-error").count(), 0);
  });

  it("the Terminal section names this platform's local environment and lists the installed shells", async () => {
    await settings.getByTestId("nav-terminal").click();
    await settings.getByTestId("terminal-advanced").click();
    await settings.getByTestId("shell-select").click();
    await settings.getByRole("option", { name: "Bash", exact: true }).waitFor();
    await settings.keyboard.press("Escape");
    assert.doesNotMatch(await settings.getByTestId("settings-content").innerText(), /Windows/);
  });

  it("keeps screenshots of each section", async () => {
    for (const section of SECTIONS) {
      await settings.getByTestId(`nav-${section}`).click();
      await settings.locator(`[data-testid="settings-content"][data-section="${section}"]`).waitFor();
      for (const advanced of await settings.locator('[data-testid$="-advanced"][data-state="closed"]').all()) await advanced.click();
      await screenshot(settings, `settings-${section}`);
    }
  });

  it("closes with its close control and with Escape, but not while a list takes the Escape", async () => {
    const before = closes.length;
    await settings.getByRole("button", { name: "Close", exact: true }).click();
    const closed = Date.now() + 5_000;
    while (closes.length < before + 1 && Date.now() < closed) await settings.waitForTimeout(50);
    assert.equal(closes.length, before + 1);

    await settings.getByTestId("nav-general").click();
    await settings.getByTestId("language-select").click();
    await settings.getByRole("option", { name: "English", exact: true }).waitFor();
    await settings.keyboard.press("Escape");
    await settings.getByRole("option", { name: "English", exact: true }).waitFor({ state: "detached" });
    // A close the Escape asked for would have been routed before a call sent after it comes back.
    await settings.evaluate(() => window.__TAVRO_IPC__.invoke("workspace_current_dir"));
    assert.equal(closes.length, before + 1, "the Escape that closed the list left the window open");

    await settings.keyboard.press("Escape");
    const end = Date.now() + 5_000;
    while (closes.length < before + 2 && Date.now() < end) await settings.waitForTimeout(50);
    assert.equal(closes.length, before + 2);
    // A failed command answers 400, which the browser logs; removing a theme that never had a
    // file asks to delete one that is not there, and the page ignores that failure.
    assert.deepEqual(problems.flat().filter((p) => !p.includes("status of 400")), []);
  });
});
