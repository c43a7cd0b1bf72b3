// Agent attention end to end: a real shell prints the agents' notify sequences, the native
// reader broadcasts them, and the main page's bell records a notification for an agent in a
// background tab that jumps to its pane, and none for the agent in the focused pane.
import assert from "node:assert/strict";
import { before, describe, it } from "node:test";
import { openPage, screenshot, useApp } from "../lib/harness.mjs";
import { barTabs, visibleLeaves, waitForPanes, waitForShell, waitForWorkbenchKeyboard } from "../lib/terminal-page.mjs";

// A stand-in for an agent's hooks: a program in the foreground that prints claude's notify
// sequence with each state it reads. (A sequence printed by a command of its own would end with
// that command, and with it the agent.)
const AGENT = `while read -r s; do printf '\\033]777;notify;Tavro;claude;%s\\007' "$s"; done`;

const startAgent = (page, leaf) => page.evaluate(([id, cmd]) => window.__TAVRO_TERMINAL__.write(id, `${cmd}\r`), [leaf, AGENT]);

/** The agent in `leaf` reports `state`. */
const notify = (page, leaf, state) => page.evaluate(([id, s]) => window.__TAVRO_TERMINAL__.write(id, `${s}\r`), [leaf, state]);

const bell = (page) => page.locator('[data-testid="notifications"]');
const panel = (page) => page.locator('[data-testid="notifications-panel"]');

async function openBell(page) {
  if (!(await panel(page).isVisible())) await bell(page).click();
  await panel(page).waitFor();
}

async function closeBell(page) {
  if (await panel(page).isVisible()) await page.keyboard.press("Escape");
  await panel(page).waitFor({ state: "hidden" });
}

/** Waits until the bell lists the agent of `leaf` with `status`. */
async function sessionStatus(page, leaf, status) {
  await openBell(page);
  await page.locator(`[data-testid="attention-row"][data-leaf-id="${leaf}"][data-status="${status}"]`).waitFor({ timeout: 15_000 });
}

describe("agent attention notifications", () => {
  const session = useApp({ launch: "attention" });
  let page, first, firstTab;

  before(async () => {
    ({ page } = await openPage(session.browser, session.app, {
      viewport: { width: 1280, height: 800 },
      ready: () => window.__TAVRO_TERMINAL__ !== undefined && window.__TAVRO_WORKBENCH__ !== undefined,
      timeout: 15_000,
    }));
    await waitForWorkbenchKeyboard(page);
    [first] = await visibleLeaves(page);
    firstTab = await page.evaluate(() => window.__TAVRO_WORKBENCH__.activeId());
    await startAgent(page, first);
  });

  it("raises a notification for an agent in a background tab, which jumps to its pane", async () => {
    // A second terminal tab takes the front; the first one's agent starts and then waits.
    await page.getByRole("button", { name: "New tab" }).click();
    await page.getByRole("menuitem", { name: /^Terminal/ }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="bar-tab"]').length === 2);
    await waitForPanes(page, 1);
    const [second] = await visibleLeaves(page);
    await waitForShell(page, second);
    assert.notEqual(second, first);

    await notify(page, first, "working");
    await sessionStatus(page, first, "working");
    await closeBell(page);
    await notify(page, first, "attention");

    // A toast (the window has the focus) and the bell's count.
    await page.getByText("Claude Code needs your input").first().waitFor({ timeout: 15_000 });
    await page.locator('[data-testid="attention-count"]').waitFor();
    assert.equal(await page.locator('[data-testid="attention-count"]').innerText(), "1");
    await screenshot(page, "attention-toast");

    await openBell(page);
    const row = page.locator('[data-testid="notification-row"]');
    assert.equal(await row.count(), 1);
    assert.equal(await row.getAttribute("data-kind"), "attention");
    assert.equal(await row.getAttribute("data-leaf-id"), String(first));
    assert.match(await row.innerText(), /Claude Code\s*needs input\s*just now/);
    await screenshot(page, "attention-bell");

    await row.click();
    await panel(page).waitFor({ state: "hidden" });
    await page.waitForFunction((tab) => window.__TAVRO_WORKBENCH__.activeId() === tab, firstTab);
    assert.deepEqual(await visibleLeaves(page), [String(first)]);
    await page.waitForFunction(
      (id) => document.activeElement?.closest("[data-tavro-terminal]")?.getAttribute("data-tavro-terminal") === id,
      String(first),
    );
    assert.equal(await barTabs(page).count(), 2);
  });

  it("raises none for the agent in the focused pane", async () => {
    // The first toast has run its time.
    await page.getByText("Claude Code needs your input").first().waitFor({ state: "detached", timeout: 15_000 });
    await notify(page, first, "working");
    await sessionStatus(page, first, "working");
    await closeBell(page);
    await notify(page, first, "attention");
    await sessionStatus(page, first, "waiting");
    // The earlier notification, read when the bell opened, is the only one.
    const rows = page.locator('[data-testid="notification-row"]');
    assert.equal(await rows.count(), 1);
    assert.equal(await page.getByText("Claude Code needs your input").count(), 0);
    await closeBell(page);
  });
});
