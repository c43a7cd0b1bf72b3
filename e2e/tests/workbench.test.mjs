// The main window's workbench end to end: the real page (frame, tab bar, spaces, pane views with
// terminals) in Chromium against the real native process over its loopback transport.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { basename, dirname, join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, describe, it } from "node:test";
import { buildDir, launchBrowser, openPage, screenshot, startApp, TEST_HOOKS_MARK, tempDir, useApp } from "../lib/harness.mjs";
import { barTabs, isBusy, startProgram, termBuffer as buffer, termInfo as info, typeLine, visibleLeaves, waitBusy, waitForLine, waitForPanes, waitForShell } from "../lib/terminal-page.mjs";

const TAVRO_BIN = join(buildDir, "tavro");

const openWorkbench = (browser, app) =>
  openPage(browser, app, { viewport: { width: 1280, height: 800 }, ready: () => window.__TAVRO_TERMINAL__ !== undefined, timeout: 15_000 });

/** Waits until the space switcher names the space `name`. */
const spaceShown = (page, name) => page.waitForFunction((n) => document.querySelector('[data-testid="space-switcher"]')?.textContent?.includes(n), name);

/** The leaves of the active tab once it shows two panes, and their boxes. */
async function twoPanes(page) {
  await waitForPanes(page, 2);
  const leaves = await visibleLeaves(page);
  const boxes = await Promise.all(leaves.map((leaf) => page.locator(`[data-pane-leaf="${leaf}"]`).boundingBox()));
  return { leaves, boxes };
}

async function newTerminalTab(page) {
  const before = await barTabs(page).count();
  await page.getByRole("button", { name: "New tab" }).click();
  await page.getByRole("menuitem", { name: /^Terminal/ }).click();
  await page.waitForFunction((n) => document.querySelectorAll('[data-testid="bar-tab"]').length === n + 1, before);
  await waitForPanes(page, 1);
  const [leaf] = await visibleLeaves(page);
  await waitForShell(page, leaf);
  return leaf;
}

/** VmRSS of a process in kB. */
function rssKb(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/^VmRSS:\s+(\d+)\s+kB/m.exec(status)?.[1] ?? "0");
}

describe("workbench", () => {
  const session = useApp({ launch: "workbench" });
  let app;
  let launch;
  let page;
  let problems;

  before(async () => {
    ({ app, launch } = session);
    ({ page, problems } = await openWorkbench(session.browser, app));
  });

  it("starts with one terminal tab in the launch directory", async () => {
    await page.locator('[data-testid="main-frame"]').waitFor();
    await page.waitForFunction(() => document.querySelectorAll("[data-tavro-terminal]").length === 1, null, { timeout: 15_000 });
    const [leaf] = await visibleLeaves(page);
    await waitForShell(page, leaf);
    assert.equal((await info(page, leaf)).cwd, launch.dir);
    assert.equal(await barTabs(page).count(), 1);
    assert.equal((await barTabs(page).first().innerText()).trim(), basename(launch.dir));
    // The status bar shows where the terminal is; the window title names the folder.
    await page.waitForFunction((dir) => document.querySelector('[data-testid="breadcrumbs"]')?.getAttribute("data-path") === dir, launch.dir);
    assert.equal(await page.title(), basename(launch.dir));
    // Old sessions were closed before the page drew: this page owns the only one.
    assert.deepEqual(problems, []);
  });

  it("runs what is typed and shows the output", async () => {
    const [leaf] = await visibleLeaves(page);
    await typeLine(page, leaf, "echo hello");
    await waitForLine(page, leaf, "hello");
    await screenshot(page, "workbench-echo");

    // A breadcrumb changes the active pane's directory; the crumbs follow the shell.
    const parent = dirname(launch.dir);
    await page.locator('[data-testid="breadcrumbs"] button', { hasText: basename(parent) }).first().click();
    await page.waitForFunction((dir) => document.querySelector('[data-testid="breadcrumbs"]')?.getAttribute("data-path") === dir, parent);
    assert.equal((await info(page, leaf)).cwd, parent);
    await typeLine(page, leaf, `cd ${launch.dir}`);
    await page.waitForFunction((dir) => document.querySelector('[data-testid="breadcrumbs"]')?.getAttribute("data-path") === dir, launch.dir);
  });

  it("splits right and down, and each pane runs its own shell", async () => {
    const [first] = await visibleLeaves(page);
    await page.locator(`[data-pane-leaf="${first}"] [aria-label^="Split right"]`).click();
    await waitForPanes(page, 2);
    const second = (await visibleLeaves(page)).find((l) => l !== first);
    await page.locator(`[data-pane-leaf="${second}"] [aria-label^="Split down"]`).click();
    await waitForPanes(page, 3);
    const leaves = await visibleLeaves(page);
    const third = leaves.find((l) => l !== first && l !== second);

    // Right of the first, then stacked under the second.
    const box = async (leaf) => page.locator(`[data-pane-leaf="${leaf}"]`).boundingBox();
    const [a, b, c] = [await box(first), await box(second), await box(third)];
    assert.ok(b.x > a.x + a.width / 2, "the second pane is right of the first");
    assert.ok(c.y > b.y + b.height / 2 && Math.abs(c.x - b.x) < 2, "the third pane is under the second");

    for (const leaf of leaves) await waitForShell(page, leaf);
    for (const leaf of leaves) await typeLine(page, leaf, `echo pane-$((${leaf}*1000))`);
    for (const leaf of leaves) await waitForLine(page, leaf, `pane-${Number(leaf) * 1000}`);
    for (const leaf of leaves) {
      const others = leaves.filter((l) => l !== leaf).map((l) => `pane-${Number(l) * 1000}`);
      const rows = (await buffer(page, leaf)).split("\n").map((r) => r.trim());
      assert.ok(!others.some((o) => rows.includes(o)), `pane ${leaf} shows another pane's output`);
    }
    await screenshot(page, "workbench-split");
  });

  it("asks before closing a tab or a pane whose terminal runs a program", async () => {
    const leaf = await newTerminalTab(page);
    assert.equal(await barTabs(page).count(), 2);

    // One pane of a split asks too while it runs something; Cancel keeps it and its program.
    await page.locator(`[data-pane-leaf="${leaf}"] [aria-label^="Split right"]`).click();
    await waitForPanes(page, 2);
    const extra = (await visibleLeaves(page)).find((l) => l !== leaf);
    await waitForShell(page, extra);
    await startProgram(page, extra);
    const paneDialog = page.locator('[data-testid="dialog-running-pane"]');
    await page.locator(`[data-pane-leaf="${extra}"]`).hover();
    await page.locator(`[data-pane-leaf="${extra}"] [aria-label="Close terminal"]`).click();
    await paneDialog.waitFor();
    assert.match(await paneDialog.innerText(), /Close Terminal\?/);
    // It names what closes: the pane, not its tab.
    assert.match(await paneDialog.innerText(), /A process is running\. Closing this pane will terminate it\./);
    await paneDialog.getByRole("button", { name: "Cancel" }).click();
    await paneDialog.waitFor({ state: "detached" });
    assert.equal((await visibleLeaves(page)).length, 2);
    assert.equal(await isBusy(page, extra), true, "cancelling leaves the program running");
    // Typing goes to the pane again.
    await page.waitForFunction(
      (id) => document.activeElement?.closest("[data-tavro-terminal]")?.getAttribute("data-tavro-terminal") === id,
      extra,
      { timeout: 30_000 },
    );
    await page.locator(`[data-pane-leaf="${extra}"]`).hover();
    await page.locator(`[data-pane-leaf="${extra}"] [aria-label="Close terminal"]`).click();
    await paneDialog.getByRole("button", { name: "Close Anyway" }).click();
    await waitForPanes(page, 1);
    await page.waitForFunction((id) => window.__TAVRO_TERMINAL__.info(id) === null, extra);

    await startProgram(page, leaf);
    const tab = barTabs(page).nth(1);
    await tab.hover();
    await tab.getByRole("button", { name: "Close tab" }).click();
    const dialog = page.locator('[data-testid="dialog-running"]');
    await dialog.waitFor();
    assert.match(await dialog.innerText(), /Close Terminal\?/);
    assert.match(await dialog.innerText(), /A process is running\. Closing this tab will terminate it\./);
    await screenshot(page, "workbench-close-guard");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await barTabs(page).count(), 2);
    assert.equal(await isBusy(page, leaf), true, "cancelling leaves the command running");

    // The quit guard asks too, and Cancel keeps the window.
    await page.evaluate(() => window.__TAVRO_IPC__.emit("tavro://close-requested", null));
    const quit = page.locator('[data-testid="dialog-quit"]');
    await quit.waitFor();
    assert.match(await quit.innerText(), /Quit Tavro\?/);
    await quit.getByRole("button", { name: "Cancel" }).click();
    await quit.waitFor({ state: "detached" });

    await tab.hover();
    await tab.getByRole("button", { name: "Close tab" }).click();
    await dialog.getByRole("button", { name: "Close Anyway" }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="bar-tab"]').length === 1);
    await page.waitForFunction((id) => window.__TAVRO_TERMINAL__.info(id) === null, leaf);
  });

  it("marks the tab whose agent asks for attention, from the sequence and from the notify verb", async () => {
    // The programs stay running: the end of a command line ends the agent it started.
    const leaf = await newTerminalTab(page);
    const tabId = await barTabs(page).nth(1).getAttribute("data-tab-id");
    await typeLine(page, leaf, String.raw`printf '\033]133;C;codex\007'; sleep 0.3; printf '\033]777;notify;Tavro;codex;attention\007'; sleep 30`);
    await page.locator('[data-testid="attention-count"]').waitFor({ timeout: 15_000 });
    assert.equal(await page.locator('[data-testid="attention-count"]').innerText(), "1");
    await page.getByTestId("notifications").click();
    const row = page.locator('[data-testid="attention-row"]');
    assert.equal(await row.getAttribute("data-tab-id"), tabId);
    assert.equal(await row.getAttribute("data-status"), "waiting");
    await page.keyboard.press("Escape");

    // The agents' hooks use the executable's notify verb, which writes the same sequence.
    const other = await newTerminalTab(page);
    const otherTab = await barTabs(page).nth(2).getAttribute("data-tab-id");
    await typeLine(page, other, String.raw`printf '\033]133;C;codex\007'; sleep 0.3; "${TAVRO_BIN}" __tavro_notify codex attention; sleep 30`);
    await page.waitForFunction(() => document.querySelector('[data-testid="attention-count"]')?.textContent === "2", null, { timeout: 15_000 });
    await page.getByTestId("notifications").click();
    const tabs = await page.locator('[data-testid="attention-row"]').evaluateAll((rows) => rows.map((r) => r.getAttribute("data-tab-id")));
    assert.deepEqual(new Set(tabs), new Set([tabId, otherTab]));
    // A click on the row goes to that agent's tab.
    await page.locator(`[data-testid="attention-row"][data-tab-id="${tabId}"]`).click();
    await page.waitForFunction((id) => document.querySelector(`[data-testid="bar-tab"][data-tab-id="${id}"]`)?.getAttribute("aria-selected") === "true", tabId);
  });

  // Every byte reaches the emulator (the shell waits for the page), so the flood goes at the pace
  // the page parses.
  it("stays responsive through a 40 MB flood and keeps the native memory bounded", async (t) => {
    const firstTab = barTabs(page).first();
    const leaf = await newTerminalTab(page);
    const floodTab = barTabs(page).last();
    const baseline = rssKb(app.process.pid);
    let peak = baseline;
    const sampler = setInterval(() => {
      try {
        peak = Math.max(peak, rssKb(app.process.pid));
      } catch {
        // the process is gone; the assertions below say so
      }
    }, 100);
    try {
      await typeLine(page, leaf, "yes | head -c 40M; echo flood-$((40+2))");
      await waitBusy(page, leaf, true);
      await waitForLine(page, leaf, "y");
      // Switching tabs answers at once while the flood runs, both ways: measured in the page,
      // from the press on the tab to the tab being selected.
      for (const target of [firstTab, floodTab, firstTab]) {
        const handle = await target.elementHandle();
        await page.evaluate((el) => {
          window.__switch = { pressed: null, selected: null };
          document.addEventListener("pointerdown", () => (window.__switch.pressed ??= performance.now()), { capture: true, once: true });
          const observer = new MutationObserver(() => {
            if (el.getAttribute("aria-selected") !== "true") return;
            window.__switch.selected = performance.now();
            observer.disconnect();
          });
          observer.observe(el, { attributes: true, attributeFilter: ["aria-selected"] });
        }, handle);
        // Hang checks: how long a switch took is the diagnostic below (speed belongs to the benchmarks).
        await target.click({ timeout: 60_000 });
        await page.waitForFunction(() => window.__switch.selected !== null, null, { timeout: 60_000 });
        const took = await page.evaluate(() => Math.round(window.__switch.selected - window.__switch.pressed));
        t.diagnostic(`tab switch during the flood: ${took} ms`);
        // Let the tab draw before the next switch.
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
      }
      await floodTab.click();
      await waitForLine(page, leaf, "flood-42", 300_000);
    } finally {
      clearInterval(sampler);
    }
    const growthMb = (peak - baseline) / 1024;
    t.diagnostic(`native VmRSS ${(baseline / 1024).toFixed(0)} MB before, ${(peak / 1024).toFixed(0)} MB at most`);
    assert.ok(growthMb < 256, `native memory grew by ${growthMb.toFixed(0)} MB (from ${(baseline / 1024).toFixed(0)} MB)`);
    // The page is still alive and answers.
    assert.equal(await page.evaluate(() => 6 * 7), 42);
  });

  it("a reload ends the old page's terminals before new ones start, and keeps the collapsed sidebar", async () => {
    const [leaf] = await visibleLeaves(page);
    const oldPty = (await info(page, leaf)).ptyId;
    assert.equal(typeof oldPty, "number");
    await page.getByTestId("toggle-sidebar").click();
    await page.waitForFunction(() => localStorage.getItem("tavro.sidebar.collapsed") === "1");

    // The page keeps its token in memory only: the reload gets it back in the address.
    await page.evaluate(([token, mark]) => history.replaceState(history.state, "", `#token=${token}&${mark}`), [app.token, TEST_HOOKS_MARK]);
    await page.reload();
    await page.waitForFunction(() => window.__TAVRO_TERMINAL__ !== undefined, null, { timeout: 15_000 });
    await page.waitForFunction(() => document.querySelectorAll('[data-terminal-tab]:not([aria-hidden="true"]) [data-tavro-terminal]').length > 0, null, { timeout: 15_000 });
    const answer = await page.evaluate(
      (id) => window.__TAVRO_IPC__.invoke("pty_has_foreground_process", { id }).then(String, (e) => `error: ${e}`),
      oldPty,
    );
    assert.equal(answer, "error: no session");
    const sidebar = await page.locator("#sidebar").boundingBox();
    assert.ok(sidebar === null || sidebar.width < 1, `the sidebar is ${sidebar?.width} px wide`);
    const [fresh] = await visibleLeaves(page);
    await waitForShell(page, fresh);
    await page.getByTestId("toggle-sidebar").click();
    await page.waitForFunction(() => document.querySelector("#sidebar")?.getBoundingClientRect().width === 240);
  });

  it("in an 800-pixel window three tabs all stay in sight; a wide window has room again", async () => {
    while ((await barTabs(page).count()) < 3) await newTerminalTab(page);
    for (let n = await barTabs(page).count(); n > 3; n--) {
      const last = barTabs(page).last();
      await last.hover();
      await last.getByRole("button", { name: "Close tab" }).click();
      await page.waitForFunction((left) => document.querySelectorAll('[data-testid="bar-tab"]').length === left, n - 1);
    }
    /** Each bar tab's box against the bar's visible part. */
    const tabsInSight = () =>
      page.evaluate(() => {
        const bar = document.querySelector('[data-testid="tab-scroller"]').getBoundingClientRect();
        return [...document.querySelectorAll('[data-testid="bar-tab"]')].every((t) => {
          const r = t.getBoundingClientRect();
          return r.left >= bar.left - 0.5 && r.right <= bar.right + 0.5;
        });
      });
    await page.setViewportSize({ width: 800, height: 600 });
    try {
      // The tabs share the bar: each shows the start of its label, none is scrolled away.
      await page.waitForFunction(() => document.querySelector('[data-testid="title-bar"]')?.getBoundingClientRect().width <= 800);
      assert.equal(await tabsInSight(), true);
      // Each label shows its first six characters (or all of a shorter one) and the ellipsis.
      const cut = await page.evaluate(labelsCutShort, 6);
      assert.deepEqual(cut, [], `labels cut to fewer than six characters: ${JSON.stringify(cut)}`);
      await screenshot(page, "workbench-three-tabs-800");
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
    }
    assert.equal(await tabsInSight(), true);
  });

  it("in a wide window with ten tabs a tab's close button never covers its label", async () => {
    await page.setViewportSize({ width: 1600, height: 900 });
    try {
      while ((await barTabs(page).count()) < 10) await newTerminalTab(page);
      for (let i = 0; i < 10; i++) {
        const tab = barTabs(page).nth(i);
        await tab.scrollIntoViewIfNeeded();
        await tab.hover();
        const close = tab.getByRole("button", { name: "Close tab" });
        await page.waitForFunction((el) => getComputedStyle(el).opacity === "1", await close.elementHandle());
        const [label, button] = await Promise.all([tab.locator("span.truncate").boundingBox(), close.boundingBox()]);
        assert.ok(label.x + label.width <= button.x + 0.5, `tab ${i}: label ends at ${label.x + label.width}, its × starts at ${button.x}`);
      }
      const cut = await page.evaluate(labelsCutShort, 6);
      assert.deepEqual(cut, []);
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
    }
  });
});

/** The bar tabs whose label shows fewer than `chars` of its characters (and its ellipsis). */
function labelsCutShort(chars) {
  const cut = [];
  for (const span of document.querySelectorAll('[data-testid="bar-tab"] span.truncate')) {
    const text = span.textContent ?? "";
    if (span.scrollWidth <= span.clientWidth) continue;
    const probe = span.cloneNode();
    probe.textContent = `${text.slice(0, chars)}…`;
    Object.assign(probe.style, { position: "absolute", visibility: "hidden", maxWidth: "none", width: "auto" });
    span.parentElement.appendChild(probe);
    const needed = probe.getBoundingClientRect().width;
    probe.remove();
    if (span.clientWidth + 0.5 < needed) cut.push({ text, shown: span.clientWidth, needed });
  }
  return cut;
}

describe("spaces survive a restart", () => {
  const work = tempDir("spaces-restart");
  const launch = tempDir("spaces-launch");
  let browser;

  before(async () => {
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    work.remove();
    launch.remove();
  });

  it("restores both spaces with their pane layout", async () => {
    let app = await startApp({ args: [launch.dir], workDir: work.dir });
    let page;
    try {
      ({ page } = await openWorkbench(browser, app));
      await page.waitForFunction(() => document.querySelectorAll("[data-tavro-terminal]").length === 1, null, { timeout: 15_000 });
      await page.getByTestId("space-switcher").waitFor();
      const [first] = await visibleLeaves(page);
      await waitForShell(page, first);
      await page.locator(`[data-pane-leaf="${first}"] [aria-label^="Split right"]`).click();
      await waitForPanes(page, 2);

      await page.getByTestId("space-switcher").click();
      await page.getByRole("button", { name: "New space" }).click();
      await spaceShown(page, "Space 2");
      await waitForPanes(page, 1);
      const [second] = await visibleLeaves(page);
      await page.locator(`[data-pane-leaf="${second}"] [aria-label^="Split down"]`).click();
      await waitForPanes(page, 2);

      // Back to the first space: its own tab and layout.
      await page.getByTestId("space-switcher").click();
      await page.locator('[data-testid="space-row"]', { hasText: "Default" }).click();
      await spaceShown(page, "Default");
      assert.equal((await visibleLeaves(page)).length, 2);
      assert.equal(await barTabs(page).count(), 1);

      // The layout is saved a few seconds after the last change; the store writes it soon after.
      const file = join(app.dataDir, "tavro-spaces.json");
      const end = Date.now() + 20_000;
      let stored = null;
      while (Date.now() < end) {
        try {
          stored = JSON.parse(readFileSync(file, "utf8"));
        } catch {
          stored = null;
        }
        const states = stored ? Object.keys(stored).filter((k) => k.startsWith("state:")) : [];
        if (stored?.spaces?.length === 2 && states.length === 2 && stored.activeId === "default") break;
        await sleep(250);
      }
      assert.equal(stored?.spaces?.length, 2, JSON.stringify(stored));
    } finally {
      await page?.context().close();
      await app.stop();
    }

    app = await startApp({ args: [launch.dir], workDir: work.dir });
    try {
      ({ page } = await openWorkbench(browser, app));
      await page.getByTestId("space-switcher").waitFor({ timeout: 15_000 });
      await spaceShown(page, "Default");
      const { leaves: restored, boxes: [a, b] } = await twoPanes(page);
      assert.ok(b.x > a.x + a.width / 2, "the first space keeps its panes side by side");
      // A pane that is still starting takes the focus when its shell is up, which closes a menu
      // opened meanwhile: open it once the restored panes are ready.
      for (const leaf of restored) await waitForShell(page, leaf);

      // A fresh page fetches the overview's code with the first click: the rows come with it.
      await page.getByTestId("space-switcher").click();
      await page.getByTestId("space-overview").waitFor();
      assert.equal(await page.locator('[data-testid="space-row"]').count(), 2);
      await page.locator('[data-testid="space-row"]', { hasText: "Space 2" }).click();
      await spaceShown(page, "Space 2");
      const { leaves: [top, bottom], boxes: [c, d] } = await twoPanes(page);
      assert.ok(d.y > c.y + c.height / 2, "the second space keeps its panes stacked");
      for (const leaf of [top, bottom]) await waitForShell(page, leaf);
      await screenshot(page, "workbench-restored-space");
    } finally {
      await page?.context().close();
      await app.stop();
    }
  });
});
