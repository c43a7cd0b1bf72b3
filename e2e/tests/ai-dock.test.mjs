// The AI dock's place in the main window, in Chromium against the real native process over its
// loopback transport: with a `claude` program on PATH the title bar offers "Claude", which opens
// and closes the dock (as do its key and Escape); without one there is no button and no dock, and
// the AI key leads to the models settings.
import assert from "node:assert/strict";
import { chmodSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { openPage, recordSettingsWindow, screenshot, tempDir, useApp } from "../lib/harness.mjs";
import { visibleLeaves, waitForPanes, waitForShell } from "../lib/terminal-page.mjs";

// A stand-in for the agent's program that answers what detection asks, as the real one does.
const CLAUDE_STAND_IN = `#!/bin/sh
case "$1 $2 $3" in
  "--version  ") echo "2.1.347 (Claude Code)" ;;
  "auth status --json") echo '{"loggedIn":true,"authMethod":"claude.ai","email":"dev@example.com"}' ;;
  *) echo "unexpected arguments: $*" >&2; exit 2 ;;
esac
`;

/** Opens the workbench with open_settings_window answered here (headless, there is no window). */
async function openWorkbench(session, settingsCalls) {
  const opened = await openPage(session.browser, session.app, {
    viewport: { width: 1280, height: 800 },
    beforeGoto: recordSettingsWindow(settingsCalls),
    ready: () => window.__TAVRO_TERMINAL__ !== undefined,
    timeout: 15_000,
  });
  await waitForPanes(opened.page, 1, 15_000);
  await waitForShell(opened.page, (await visibleLeaves(opened.page))[0]);
  return opened;
}

const availability = (page, state) =>
  page.locator(`[data-testid="ai-availability"][data-state="${state}"]`).waitFor({ state: "attached", timeout: 15_000 });

describe("AI dock with claude on PATH", () => {
  const bin = tempDir("claude-bin");
  const settingsCalls = [];
  const session = useApp({
    launch: "ai-dock",
    start: () => {
      const program = join(bin.dir, "claude");
      writeFileSync(program, CLAUDE_STAND_IN);
      chmodSync(program, 0o755);
      return { env: { PATH: `${bin.dir}:${process.env.PATH}` } };
    },
  });
  let page;
  let problems;

  before(async () => {
    ({ page, problems } = await openWorkbench(session, settingsCalls));
  });
  after(() => bin.remove());

  it("shows the Claude button, which opens and closes the dock", async () => {
    await availability(page, "available");
    const button = page.getByTestId("toggle-ai-dock");
    await button.waitFor();
    assert.equal(await button.getAttribute("aria-pressed"), "false");
    // Idle, the agent has no chip in the status bar.
    assert.equal(await page.getByTestId("agent-activity-chip").count(), 0);

    await button.click();
    const dock = page.locator('[data-testid="ai-dock-view"][data-ai-dock]');
    await page.locator('[data-testid="ai-dock-view"][data-state="open"]').waitFor();
    assert.equal(await button.getAttribute("aria-pressed"), "true");
    await screenshot(page, "ai-dock-open");

    await button.click();
    await dock.waitFor({ state: "detached" });
    assert.equal(await button.getAttribute("aria-pressed"), "false");
  });

  it("the AI key toggles the dock from a terminal; Escape outside a text field closes it", async () => {
    const [leaf] = await visibleLeaves(page);
    await page.locator(`[data-tavro-terminal="${leaf}"]`).click();
    await page.keyboard.press("Control+Shift+KeyI");
    await page.locator('[data-testid="ai-dock-view"][data-state="open"]').waitFor();
    await page.keyboard.press("Control+Shift+KeyI");
    await page.getByTestId("ai-dock-view").waitFor({ state: "detached" });

    await page.keyboard.press("Control+Shift+KeyI");
    await page.locator('[data-testid="ai-dock-view"][data-state="open"]').waitFor();
    await page.evaluate(() => (document.activeElement instanceof HTMLElement ? document.activeElement.blur() : undefined));
    await page.keyboard.press("Escape");
    await page.getByTestId("ai-dock-view").waitFor({ state: "detached" });
    assert.deepEqual(settingsCalls, []);
  });

  it("the palette offers to ask Tavro a text nothing else matches", async () => {
    await page.keyboard.press("Control+Shift+KeyP");
    await page.getByTestId("command-palette").waitFor();
    await page.keyboard.type("qqzzxx");
    await page.getByText('Ask Tavro: "qqzzxx"').waitFor();
    await page.keyboard.press("Escape");
    await page.getByTestId("command-palette").waitFor({ state: "detached" });
    assert.deepEqual(problems, []);
  });
});

describe("AI dock without any agent or model", () => {
  const settingsCalls = [];
  const session = useApp({
    launch: "ai-none",
    // Only the system's folders: no claude anywhere the detection looks.
    start: { env: { PATH: "/usr/local/bin:/usr/bin:/bin", npm_config_prefix: "", NPM_CONFIG_PREFIX: "" } },
  });
  let page;
  let problems;

  before(async () => {
    ({ page, problems } = await openWorkbench(session, settingsCalls));
  });

  it("shows no Claude button and no dock; the AI key opens the models settings", async () => {
    await availability(page, "none");
    assert.equal(await page.getByTestId("toggle-ai-dock").count(), 0);
    const [leaf] = await visibleLeaves(page);
    await page.locator(`[data-tavro-terminal="${leaf}"]`).click();
    await page.keyboard.press("Control+Shift+KeyI");
    const end = Date.now() + 15_000;
    while (settingsCalls.length === 0 && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
    assert.deepEqual(settingsCalls, [{ tab: "models" }]);
    assert.equal(await page.getByTestId("ai-dock-view").count(), 0);
    assert.equal(await page.getByTestId("toggle-ai-dock").count(), 0);

    // The palette has no "Ask Tavro" entry.
    await page.keyboard.press("Control+Shift+KeyP");
    await page.getByTestId("command-palette").waitFor();
    await page.keyboard.type("qqzzxx");
    await page.getByText("No commands found", { exact: false }).waitFor();
    assert.equal(await page.getByText('Ask Tavro: "qqzzxx"').count(), 0);
    await page.keyboard.press("Escape");
    assert.deepEqual(problems, []);
  });
});
