// Terminal panes as a daily driver, in Chromium over the loopback transport: typing goes back to
// the active pane after every kind of popover, a split down draws its divider and the active pane
// its mark, and a shell that exits closes its pane (its tab, when it was the tab's last pane).
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { before, describe, it } from "node:test";
import { artifactsDir, openPage, useApp } from "../lib/harness.mjs";
import { barTabs, typeLine, visibleLeaves, waitForPanes, waitForShell } from "../lib/terminal-page.mjs";

/** The leaf whose emulator has the keyboard, or null. */
const focusedLeaf = (page) =>
  page.evaluate(() => document.activeElement?.closest("[data-tavro-terminal]")?.getAttribute("data-tavro-terminal") ?? null);

async function expectFocusBack(page, leaf, what) {
  try {
    await page.waitForFunction(
      (id) => document.activeElement?.closest("[data-tavro-terminal]")?.getAttribute("data-tavro-terminal") === id,
      leaf,
      { timeout: 15_000, polling: 50 },
    );
  } catch {
    const where = await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 120) ?? "nothing");
    assert.fail(`after ${what} the keyboard is at ${where}, not at pane ${leaf}`);
  }
}

describe("terminal panes in the workbench", () => {
  // Panes of the plain terminal view: the block view's keyboard has suites of its own.
  const session = useApp({ launch: "panes", start: { settings: { terminalEnhanced: false } } });
  const launch = session.launch;
  mkdirSync(join(launch.dir, "sub"));
  let page;
  let problems;

  before(async () => {
    ({ page, problems } = await openPage(session.browser, session.app, {
      viewport: { width: 1280, height: 800 },
      ready: () => window.__TAVRO_TERMINAL__ !== undefined,
      timeout: 15_000,
    }));
    await waitForPanes(page, 1);
  });

  it("hands the keyboard back to the active pane after menus, popovers, dialogs and crumbs", async () => {
    const [leaf] = await visibleLeaves(page);
    await waitForShell(page, leaf);
    await page.locator(`[data-tavro-terminal="${leaf}"]`).click();
    assert.equal(await focusedLeaf(page), leaf);

    // The new-tab menu, closed with Escape.
    await page.getByRole("button", { name: "New tab" }).click();
    await page.getByRole("menuitem", { name: /^Terminal/ }).waitFor();
    await page.keyboard.press("Escape");
    await expectFocusBack(page, leaf, "the new-tab menu");

    // The tab's context menu.
    await barTabs(page).first().click({ button: "right" });
    await page.getByRole("menuitem", { name: "Rename" }).waitFor();
    await page.keyboard.press("Escape");
    await expectFocusBack(page, leaf, "the tab's context menu");

    // Renaming the tab, committed with Enter.
    await barTabs(page).first().click({ button: "right" });
    await page.getByRole("menuitem", { name: "Rename" }).click();
    await page.getByRole("textbox", { name: "Rename tab" }).fill("work");
    await page.keyboard.press("Enter");
    await expectFocusBack(page, leaf, "renaming the tab");

    // The space switcher's popover.
    await page.locator('[data-testid="space-switcher"]').click();
    await page.locator('[data-testid="space-overview"]').waitFor();
    await page.keyboard.press("Escape");
    await expectFocusBack(page, leaf, "the space switcher");

    // The command palette.
    await page.locator('[data-testid="open-palette"]').click();
    await page.locator('[data-testid="command-palette"]').waitFor();
    await page.keyboard.press("Escape");
    await expectFocusBack(page, leaf, "the command palette");

    // A sub-folder chosen from the last crumb's menu: the pane changes into it and has the keyboard.
    await page.locator('[data-testid="crumb-last"]').click();
    await page.getByRole("menuitem", { name: "sub" }).click();
    await page.waitForFunction((dir) => document.querySelector('[data-testid="breadcrumbs"]')?.getAttribute("data-path") === dir, join(launch.dir, "sub"), {
      timeout: 15_000,
    });
    await expectFocusBack(page, leaf, "a crumb's sub-folder menu");

    // And typing really reaches the shell.
    await page.keyboard.type("echo typed-$((2*21))");
    await page.keyboard.press("Enter");
    await page.waitForFunction((id) => /^typed-42$/m.test(window.__TAVRO_TERMINAL__.buffer(id, 400)), leaf, { timeout: 15_000 });
  });

  it("splits down with a visible divider and marks the active pane", async () => {
    const [top] = await visibleLeaves(page);
    await page.locator(`[data-pane-leaf="${top}"]`).hover();
    await page.locator(`[data-pane-leaf="${top}"] [aria-label^="Split down"]`).click();
    await waitForPanes(page, 2);
    const bottom = (await visibleLeaves(page)).find((l) => l !== top);
    await waitForShell(page, bottom);

    const divider = await page.locator('[data-terminal-tab]:not([aria-hidden="true"]) [data-testid="pane-divider"]').boundingBox();
    const a = await page.locator(`[data-pane-leaf="${top}"]`).boundingBox();
    const b = await page.locator(`[data-pane-leaf="${bottom}"]`).boundingBox();
    assert.ok(divider.height >= 1 && divider.width >= a.width - 1, `divider ${JSON.stringify(divider)} spans the panes (${a.width})`);
    assert.ok(divider.y >= a.y + a.height - 1 && divider.y + divider.height <= b.y + 1, "the divider lies between the panes");

    // The new pane is the active one and the only one with the mark; a click moves the mark.
    const marks = () => page.$$eval('[data-terminal-tab]:not([aria-hidden="true"]) [data-testid="pane-focus-mark"]', (els) =>
      els.map((e) => e.closest("[data-pane-leaf]")?.getAttribute("data-pane-leaf")),
    );
    assert.deepEqual(await marks(), [bottom]);
    await page.locator(`[data-tavro-terminal="${top}"]`).click();
    await page.waitForFunction((id) => document.querySelector(`[data-pane-leaf="${id}"] [data-testid="pane-focus-mark"]`) !== null, top);
    assert.deepEqual(await marks(), [top]);

    // The pane controls sit beside the terminal text, not over it.
    await page.locator(`[data-pane-leaf="${top}"]`).hover();
    const controls = await page.locator(`[data-pane-leaf="${top}"] [data-testid="pane-controls"]`).boundingBox();
    const screen = await page.locator(`[data-tavro-terminal="${top}"]`).boundingBox();
    assert.ok(controls.x >= screen.x + screen.width - 1, "the controls are right of the terminal");
    mkdirSync(artifactsDir, { recursive: true });
    await page.screenshot({ path: join(artifactsDir, "panes-split-down.png") });
  });

  it("closes a pane whose shell exits, and the tab with its last pane", async () => {
    const [top, bottom] = await visibleLeaves(page);
    await typeLine(page, bottom, "exit");
    await waitForPanes(page, 1);
    assert.deepEqual(await visibleLeaves(page), [top]);
    await page.waitForFunction((id) => window.__TAVRO_TERMINAL__.info(id) === null, bottom);

    // A second tab whose only shell exits goes away; the first stays.
    await page.getByRole("button", { name: "New tab" }).click();
    await page.getByRole("menuitem", { name: /^Terminal/ }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="bar-tab"]').length === 2);
    const [second] = await visibleLeaves(page);
    await waitForShell(page, second);
    await typeLine(page, second, "exit 3");
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="bar-tab"]').length === 1, null, { timeout: 15_000 });
    assert.deepEqual(problems, []);
  });
});

describe("block panes in a narrow window", () => {
  const session = useApp({ launch: "narrow-panes" });
  let page;

  before(async () => {
    ({ page } = await openPage(session.browser, session.app, {
      viewport: { width: 800, height: 600 },
      ready: () => window.__TAVRO_TERMINAL__ !== undefined,
      timeout: 15_000,
    }));
    await waitForPanes(page, 1);
  });

  it("four panes side by side: the empty pane's hint stays clear of the input bar, whose placeholder keeps to one line", async () => {
    for (let n = 1; n < 4; n++) {
      const leaves = await visibleLeaves(page);
      const last = leaves.at(-1);
      await waitForShell(page, last);
      await page.locator(`[data-pane-leaf="${last}"]`).hover();
      await page.locator(`[data-pane-leaf="${last}"] [aria-label^="Split right"]`).click();
      await waitForPanes(page, n + 1);
    }
    const leaves = await visibleLeaves(page);
    for (const leaf of leaves) {
      await waitForShell(page, leaf);
      await page.locator(`[data-tavro-terminal="${leaf}"] [data-testid="block-input-bar"][data-state="shown"]`).waitFor({ timeout: 20_000 });
    }
    for (const leaf of leaves) {
      const seen = await page.evaluate((id) => {
        const pane = document.querySelector(`[data-tavro-terminal="${id}"]`);
        const bar = pane.querySelector('[data-testid="block-input-bar"]').getBoundingClientRect();
        // The bar's light field, or its editor once a key, click or paste brought it.
        const light = pane.querySelector("[data-tavro-light-field]");
        const placeholder = light ? (light.value === "" ? { getBoundingClientRect: () => ({ height: light.scrollHeight }) } : null) : pane.querySelector(".cm-placeholder");
        const lineHeight = Number.parseFloat(getComputedStyle(light ?? pane.querySelector(".cm-content")).lineHeight);
        // What of the hint is drawn: its parts that take room on the screen.
        const drawn = [...pane.querySelectorAll('[data-testid="block-hint"] *')]
          .filter((el) => el.children.length === 0 && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden")
          .map((el) => el.getBoundingClientRect())
          .filter((r) => r.width > 0 && r.height > 0);
        const overlaps = drawn.filter((r) => r.left < bar.right && r.right > bar.left && r.top < bar.bottom && r.bottom > bar.top);
        const paneBox = pane.getBoundingClientRect();
        const outside = drawn.filter((r) => r.left < paneBox.left - 0.5 || r.right > paneBox.right + 0.5);
        return {
          width: paneBox.width,
          placeholder: placeholder ? placeholder.getBoundingClientRect().height : 0,
          lineHeight,
          overlaps: overlaps.length,
          outside: outside.length,
        };
      }, leaf);
      assert.ok(seen.placeholder > 0 && seen.placeholder <= seen.lineHeight * 1.5, `pane ${leaf}: the placeholder wraps ${JSON.stringify(seen)}`);
      assert.equal(seen.overlaps, 0, `pane ${leaf}: the hint covers the input bar ${JSON.stringify(seen)}`);
      assert.equal(seen.outside, 0, `pane ${leaf}: the hint reaches past its pane ${JSON.stringify(seen)}`);
    }
    mkdirSync(artifactsDir, { recursive: true });
    await page.screenshot({ path: join(artifactsDir, "panes-narrow-blocks.png") });
  });
});
