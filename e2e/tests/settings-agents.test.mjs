// The settings window's Agents section end to end, in Chromium against the real native process over
// its loopback transport: a persona made there shows in the agent menu of the main window's AI dock
// (another page of the same app, told through the event bus), and a tool the user had always
// allowed can be taken back, which both pages' preferences follow.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { before, describe, it } from "node:test";
import { installPeer, until } from "../lib/claude-peer.mjs";
import { openPage, recordSettingsWindow, repoRoot, screenshot, storedJson, useApp } from "../lib/harness.mjs";
import { waitForWorkbenchKeyboard } from "../lib/terminal-page.mjs";

const testId = (page, id) => page.locator(`[data-testid="${id}"]`);

describe("Agents section", () => {
  const settingsCalls = [];
  const session = useApp({
    launch: "settings-agents",
    start: () => {
      installPeer("claude");
      return {
        // The dock shows once the real claude program is found; a key in the environment counts
        // as signed in, and no chat turn runs here.
        env: {
          PATH: `${join(repoRoot, "tests", "peers", "claude", "node_modules", ".bin")}:${process.env.PATH}`,
          ANTHROPIC_API_KEY: "sk-ant-test-not-a-real-key",
          BROWSER: "true",
          DISABLE_TELEMETRY: "1",
          CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: "1",
        },
        settings: { aiAlwaysAllowTools: ["write_file", "edit"] },
      };
    },
  });
  let main;
  let settings;

  before(async () => {
    main = await openPage(session.browser, session.app, {
      viewport: { width: 1280, height: 800 },
      beforeGoto: recordSettingsWindow(settingsCalls),
      ready: () => window.__TAVRO_TERMINAL__ !== undefined,
      timeout: 15_000,
    });
    await waitForWorkbenchKeyboard(main.page);
    await testId(main.page, "toggle-ai-dock").click({ timeout: 30_000 });
    await main.page.locator("[data-ai-dock][data-state=open]").first().waitFor();

    // The page sets its test doors up before it draws, a while after it loads.
    settings = await openPage(session.browser, session.app, {
      path: "/settings.html?tab=agents",
      viewport: { width: 1000, height: 800 },
      ready: () => window.__TAVRO_PREFS__?.store.getState().hydrated,
    });
    await settings.page.locator('[data-testid="settings-content"][data-section="agents"]').waitFor();
  });

  const agentMenu = (page) => page.locator('button[title^="Agent: "]');

  it("a persona created here appears in the main window's agent menu, and choosing it there marks it active here", async () => {
    const { page } = settings;
    assert.equal(await testId(page, "nav-agents").getAttribute("aria-current"), "page");
    await testId(page, "persona-card").nth(4).waitFor();
    assert.equal(await testId(page, "persona-card").count(), 5);

    await testId(page, "persona-new").click();
    const save = testId(page, "persona-save");
    await testId(page, "persona-name").fill("Test Engineer");
    await testId(page, "persona-description").fill("Writes the failing test first");
    assert.equal(await save.isDisabled(), true, "no instructions yet");
    await testId(page, "persona-instructions").fill("Write a failing test before the fix.");
    await testId(page, "persona-icon-reviewer").click();
    await save.click();
    await testId(page, "persona-editor").waitFor({ state: "detached" });
    const card = page.locator('[data-testid="persona-card"]', { hasText: "Test Engineer" });
    await card.waitFor();
    await screenshot(page, "settings-agents");

    // The card shows at once; the file is written after it.
    const stored = await storedJson(session.app, "tavro-ai-agents.json", (s) => s.customAgents?.length > 0);
    assert.deepEqual(
      stored.customAgents.map(({ name, description, icon, builtIn }) => ({ name, description, icon, builtIn })),
      [{ name: "Test Engineer", description: "Writes the failing test first", icon: "reviewer", builtIn: false }],
    );

    // The main page had its agents loaded before: the broadcast makes it read them again.
    await agentMenu(main.page).click();
    const row = main.page.locator('[data-testid="ai-agent-row"]', { hasText: "Test Engineer" });
    await row.waitFor();
    assert.match(await row.textContent(), /Writes the failing test first/);
    await row.click();
    await main.page.locator('button[title="Agent: Test Engineer"]').waitFor();
    await card.locator('[data-testid="persona-use"]', { hasText: "Active" }).waitFor();

    // "Manage agents…" asks for this very page; the call is recorded when it reaches the route.
    const asked = settingsCalls.length;
    await agentMenu(main.page).click();
    await main.page.getByRole("menuitem", { name: "Manage agents…" }).click();
    await until("the settings window to be asked for", () => settingsCalls.length > asked);
    assert.deepEqual(settingsCalls.at(-1), { tab: "agents" });
    assert.deepEqual(main.problems, []);
    assert.deepEqual(settings.problems, []);
  });

  it("removes a stored always-allowed tool; both pages follow", async () => {
    const { page } = settings;
    await testId(page, "agents-advanced").click();
    const rows = testId(page, "tool-row");
    await rows.nth(1).waitFor();
    assert.deepEqual(await rows.allTextContents(), ["Write file", "Edit file"]);
    // While it opens, the content is shorter than what it holds; it must not scroll then, or a
    // control scrolled into view slides from under the pointer between press and release.
    const scrolled = await page.locator(".tavro-collapsible-content").evaluate((el) => {
      el.style.height = "10px";
      el.scrollTop = 40;
      const top = el.scrollTop;
      el.style.height = "";
      return top;
    });
    assert.equal(scrolled, 0);

    await page.locator('[data-testid="tool-row"][data-tool="write_file"] [data-testid="tool-remove"]').click();
    const storePath = join(session.app.dataDir, "tavro-settings.json");
    try {
      // Polled on a timer, not on animation frames, so a page that draws no frame still answers.
      await page.waitForFunction(() => JSON.stringify(window.__TAVRO_PREFS__.store.getState().aiAlwaysAllowTools) === '["edit"]', null, { polling: 50 });
    } catch (error) {
      // What each side holds, to tell a lost write from a lost change event.
      const held = await page.evaluate(() => JSON.stringify(window.__TAVRO_PREFS__.store.getState().aiAlwaysAllowTools));
      const stored = JSON.parse(readFileSync(storePath, "utf8")).aiAlwaysAllowTools;
      throw new Error(`the page holds ${held}, the file ${JSON.stringify(stored)}; problems: ${JSON.stringify(settings.problems)}`, { cause: error });
    }
    // The list draws the stored value on its next render.
    await page.locator('[data-testid="tool-row"][data-tool="write_file"]').waitFor({ state: "detached" });
    assert.deepEqual(await rows.allTextContents(), ["Edit file"]);
    await main.page.waitForFunction(() => JSON.stringify(window.__TAVRO_PREFS__.store.getState().aiAlwaysAllowTools) === '["edit"]', null, { polling: 50 });
    // Both pages hear of the change before the file is saved.
    const file = await storedJson(session.app, "tavro-settings.json", (s) => s.aiAlwaysAllowTools?.length === 1);
    assert.deepEqual(file.aiAlwaysAllowTools, ["edit"]);
    await screenshot(page, "settings-agents-tools");
    assert.deepEqual(settings.problems, []);
  });
});
