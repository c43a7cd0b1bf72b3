// The main window's keyboard end to end, in Chromium against the real native process over its
// loopback transport: every binding the window shows in a menu or tooltip does what it says; keys
// the workbench owns never reach the shell as well, and the others reach it unchanged; the command
// palette runs commands and switches tabs by name.
import assert from "node:assert/strict";
import { before, describe, it } from "node:test";
import { openPage, recordSettingsWindow, screenshot, useApp } from "../lib/harness.mjs";
import { barTabs, termInfo, visibleLeaves, waitBusy, waitForLine, waitForPanes, waitForShell } from "../lib/terminal-page.mjs";

/** Playwright's name of the key a label part stands for (US keyboard, by place). */
const KEY_NAMES = {
  Ctrl: "Control",
  Shift: "Shift",
  Alt: "Alt",
  Win: "Meta",
  ",": "Comma",
  ".": "Period",
  "[": "BracketLeft",
  "]": "BracketRight",
  "=": "Equal",
  "-": "Minus",
  "↑": "ArrowUp",
  "↓": "ArrowDown",
  Space: "Space",
  Tab: "Tab",
  PageUp: "PageUp",
  PageDown: "PageDown",
};

/** "Ctrl+Shift+D" or "Ctrl Shift D" as Playwright presses it: "Control+Shift+KeyD". */
export function chord(label) {
  const parts = label.includes("+") && !label.endsWith("+") ? label.split("+") : label.split(" ");
  return parts
    .map((p) => KEY_NAMES[p] ?? (/^[A-Z]$/.test(p) ? `Key${p}` : /^[0-9]$/.test(p) ? `Digit${p}` : p))
    .join("+");
}

const tabCount = (page) => barTabs(page).count();
const leafCount = async (page) => (await visibleLeaves(page)).length;

/** Clicks into the active tab's first pane, so keys go to its terminal. */
async function focusTerminal(page) {
  const [leaf] = await visibleLeaves(page);
  await page.locator(`[data-tavro-terminal="${leaf}"]`).click();
  return leaf;
}

/** Waits until a count read from the page reaches a value. */
async function waitCount(page, read, want, what) {
  const end = Date.now() + 15_000;
  let got;
  while (Date.now() < end) {
    got = await read(page);
    if (got === want) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`${what}: ${got}, wanted ${want}`);
}

/** Closes the active pane, or the tab when it has one pane, with Ctrl+Shift+W; waits until it is gone. */
async function closeOne(page) {
  const tabs = await tabCount(page);
  const leaves = await leafCount(page);
  await focusTerminal(page);
  await page.keyboard.press("Control+Shift+KeyW");
  const gone = async () => {
    const t = await tabCount(page);
    return t < tabs || (t === tabs && (await leafCount(page)) < leaves);
  };
  await waitCount(page, gone, true, `a close from ${tabs} tabs and ${leaves} panes`);
}

/** Reads the text of the tooltip an element shows on hover. */
async function tooltipOf(page, locator) {
  await page.mouse.move(0, 400);
  await locator.hover();
  const tip = page.locator('[data-slot="tooltip-content"]').first();
  await tip.waitFor({ timeout: 15_000 });
  const text = (await tip.innerText()).trim();
  await page.mouse.move(0, 400);
  await tip.waitFor({ state: "detached", timeout: 15_000 }).catch(() => {});
  return text;
}

/** The binding at the end of a text after a separator: "Settings  ·  Ctrl+," gives "Ctrl+,". */
function bindingAfter(text, separator) {
  const at = text.lastIndexOf(separator);
  return at < 0 ? null : text.slice(at + separator.length).trim();
}

/**
 * Every binding the window shows, with the action it belongs to: the palette's entries, the new-tab
 * menu, the pane controls, the find box, the title bar's tooltips and the space switcher.
 */
async function shownBindings(page) {
  const shown = [];
  await page.getByTestId("open-palette").click();
  await page.getByTestId("command-palette").waitFor();
  for (const row of await page.locator('[data-testid^="palette-entry-"]').all()) {
    const id = (await row.getAttribute("data-testid")).replace("palette-entry-", "");
    const kbd = row.locator("kbd");
    if ((await kbd.count()) === 0) continue;
    const label = (await kbd.innerText()).trim();
    // A search mode's sigil ("#" for file contents) is typed into the palette, not pressed.
    if (!["#", ">"].includes(label)) shown.push({ id, label, where: "palette" });
  }
  await page.keyboard.press("Escape");
  await page.getByTestId("command-palette").waitFor({ state: "detached" });

  await page.getByRole("button", { name: "New tab" }).click();
  for (const item of await page.getByRole("menuitem").all()) {
    const kbd = item.locator("kbd");
    if ((await kbd.count()) > 0) shown.push({ id: await item.getAttribute("data-action"), label: (await kbd.innerText()).trim(), where: "new-tab menu" });
  }
  await page.keyboard.press("Escape");

  const [leaf] = await visibleLeaves(page);
  for (const [name, id] of [
    ["Split right", "pane.splitRight"],
    ["Split down", "pane.splitDown"],
  ]) {
    const label = await page.locator(`[data-pane-leaf="${leaf}"] [aria-label^="${name}"]`).getAttribute("aria-label");
    shown.push({ id, label: bindingAfter(label, "  "), where: "pane control" });
  }
  const find = await page.locator('[data-testid="find-box"] input').getAttribute("placeholder");
  shown.push({ id: "search.focus", label: /\((.+)\)$/.exec(find)[1], where: "find box" });

  for (const [testId, id] of [
    ["open-palette", "commandPalette.open"],
    ["open-settings", "settings.open"],
  ]) {
    shown.push({ id, label: bindingAfter(await tooltipOf(page, page.getByTestId(testId)), "·"), where: "title bar tooltip" });
  }
  shown.push({ id: "space.overview", label: bindingAfter(await tooltipOf(page, page.getByTestId("space-switcher")), "·"), where: "space switcher tooltip" });
  return shown;
}

describe("keyboard and palette", () => {
  const session = useApp({ launch: "keys" });
  let page;
  let problems;
  const settingsCalls = [];

  before(async () => {
    ({ page, problems } = await openPage(session.browser, session.app, {
      viewport: { width: 1280, height: 800 },
      // Headless, there is no settings window to open: the calls are recorded and answered here.
      beforeGoto: recordSettingsWindow(settingsCalls),
      ready: () => window.__TAVRO_TERMINAL__ !== undefined,
      timeout: 15_000,
    }));
    await waitForPanes(page, 1, 15_000);
    await page.getByTestId("space-switcher").waitFor({ timeout: 15_000 });
    await waitForShell(page, (await visibleLeaves(page))[0]);
  });

  // What each shown binding must do, pressed with the focus in a terminal.
  const EFFECTS = {
    "commandPalette.open": async () => {
      await page.getByTestId("command-palette").waitFor();
      await page.keyboard.press("Escape");
      await page.getByTestId("command-palette").waitFor({ state: "detached" });
    },
    "settings.open": async (before) => {
      await waitCount(page, async () => settingsCalls.length, before.settings + 1, "open_settings_window calls");
      assert.deepEqual(settingsCalls.at(-1), { tab: null });
    },
    "tab.new": async (before) => {
      await waitCount(page, tabCount, before.tabs + 1, "tabs");
      await waitForShell(page, (await visibleLeaves(page))[0]);
    },
    "tab.newBlock": async (before) => {
      await waitCount(page, tabCount, before.tabs + 1, "tabs");
      const [leaf] = await visibleLeaves(page);
      await page.locator(`[data-tavro-terminal="${leaf}"][data-blocks]`).waitFor();
      await waitForShell(page, leaf);
    },
    "tab.newPrivate": async (before) => {
      await waitCount(page, tabCount, before.tabs + 1, "tabs");
      await page.getByText("Private: hidden from AI").waitFor();
    },
    "tab.newPreview": async (before) => {
      await waitCount(page, tabCount, before.tabs + 1, "tabs");
      await page.waitForFunction(() => document.activeElement?.getAttribute("data-testid") === "preview-address");
      await page.keyboard.press("Control+Shift+KeyW");
      await waitCount(page, tabCount, before.tabs, "tabs");
    },
    "tab.close": async (before) => waitCount(page, tabCount, before.tabs - 1, "tabs"),
    "pane.splitRight": async (before) => waitCount(page, leafCount, before.leaves + 1, "panes"),
    "pane.splitDown": async (before) => waitCount(page, leafCount, before.leaves + 1, "panes"),
    "tab.newEditor": async () => {
      await page.getByTestId("new-file-preview").waitFor();
      await page.keyboard.press("Escape");
      await page.getByTestId("new-file-preview").waitFor({ state: "detached" });
    },
    "search.focus": async () => page.waitForFunction(() => document.activeElement?.closest('[data-testid="find-box"]') != null),
    "git.source": async () => {
      await page.locator('[data-sidebar-view="source-control"]').waitFor();
      await page.getByTestId("sidebar-switch-explorer").click();
    },
    "explorer.search": async () => {
      await page.waitForFunction(() => document.activeElement?.getAttribute("data-testid") === "explorer-search-input");
      await page.keyboard.press("Escape");
    },
    // Nobody can answer here (no claude, no model): the AI keys lead to the models settings.
    "ai.toggle": async (before) => {
      await waitCount(page, async () => settingsCalls.length, before.settings + 1, "open_settings_window calls");
      assert.deepEqual(settingsCalls.at(-1), { tab: "models" });
    },
    // With nothing selected in the terminal the key is the terminal's; with its text selected it asks.
    "ai.askSelection": async (before) => {
      const [leaf] = await visibleLeaves(page);
      await page.evaluate((id) => window.__TAVRO_TERMINAL__.selectAll(id), leaf);
      await page.keyboard.press("Control+Shift+KeyJ");
      await waitCount(page, async () => settingsCalls.length, before.settings + 1, "open_settings_window calls");
      assert.deepEqual(settingsCalls.at(-1), { tab: "models" });
    },
    // Shown by the palette's "Toggle file explorer"; a second press puts the sidebar back.
    "sidebar.toggle": async (before) => {
      await page.waitForFunction((w) => (document.querySelector("#sidebar")?.getBoundingClientRect().width ?? 0) !== w, before.sidebar);
      await page.keyboard.press("Control+Shift+KeyB");
      await page.waitForFunction((w) => (document.querySelector("#sidebar")?.getBoundingClientRect().width ?? 0) === w, before.sidebar);
    },
    "space.overview": async () => {
      await page.getByTestId("space-overview").waitFor();
      await page.keyboard.press("Escape");
      await page.getByTestId("space-overview").waitFor({ state: "detached" });
    },
  };

  it("every binding shown in a menu or tooltip does what it says", async () => {
    const shown = await shownBindings(page);
    assert.ok(shown.length >= 10, JSON.stringify(shown));
    for (const { id, label, where } of shown) {
      assert.ok(EFFECTS[id], `the ${where} shows ${label} for ${id}, which this test does not know`);
      assert.ok(label, `the ${where} shows no binding for ${id}`);
    }
    const seen = new Set();
    for (const { id, label, where } of shown) {
      const key = `${id} ${label}`;
      if (seen.has(key)) continue;
      seen.add(key);
      // Closing needs a second tab; the new one closes the same way.
      if (id === "tab.close" && (await tabCount(page)) < 2) {
        await page.getByRole("button", { name: "New tab" }).click();
        await page.getByRole("menuitem", { name: /^Terminal/ }).click();
        await waitCount(page, tabCount, 2, "tabs");
        await waitForShell(page, (await visibleLeaves(page))[0]);
      }
      await focusTerminal(page);
      const before = {
        tabs: await tabCount(page),
        leaves: await leafCount(page),
        settings: settingsCalls.length,
        sidebar: await page.evaluate(() => document.querySelector("#sidebar")?.getBoundingClientRect().width ?? 0),
      };
      await page.keyboard.press(chord(label));
      await EFFECTS[id](before).catch((error) => {
        throw new Error(`${label} (${id}, shown in the ${where}) did not do what it says: ${error.message}`);
      });
    }
    assert.deepEqual(problems, []);
  });

  it("a key the workbench owns never reaches the shell; the program's control keys reach it unchanged", async () => {
    // One tab with one pane.
    while ((await tabCount(page)) > 1 || (await leafCount(page)) > 1) await closeOne(page);
    const leaf = await focusTerminal(page);
    // Keys typed before cat runs would be the shell's line editor's (Ctrl+K and Ctrl+B edit the
    // line there): cat's own shell says when it is about to become cat, and the line discipline
    // keeps what is typed from then on for it.
    await page.keyboard.type("sh -c 'echo cat-$((6*7)); exec cat -v'");
    await page.keyboard.press("Enter");
    await waitForLine(page, leaf, "cat-42");
    // Control keys are the program's: cat shows them (those the line discipline does not edit with).
    for (const k of ["KeyK", "KeyB", "KeyT", "KeyP", "KeyE", "KeyG", "KeyF", "KeyN", "BracketRight"]) await page.keyboard.press(`Control+${k}`);
    await page.keyboard.type("x");
    await page.keyboard.press("Enter");
    await waitForLine(page, leaf, "^K^B^T^P^E^G^F^N^]x");
    assert.equal(await tabCount(page), 1);

    // Ctrl+Shift+D splits the pane and types nothing; Ctrl+D then ends cat, not the shell.
    await page.keyboard.press("Control+Shift+KeyD");
    await waitCount(page, leafCount, 2, "panes");
    await page.locator(`[data-tavro-terminal="${leaf}"]`).click();
    await page.keyboard.press("Control+KeyD");
    // The prompt is back before the next command is typed (a block view's input bar takes it then).
    await waitBusy(page, leaf, false);
    await page.keyboard.type("echo still-$((40+2))");
    await page.keyboard.press("Enter");
    await waitForLine(page, leaf, "still-42");
    assert.equal((await termInfo(page, leaf)).exitCode, null);
    // Ctrl+Shift+B toggles the sidebar even from the terminal.
    const open = await page.evaluate(() => document.querySelector("#sidebar")?.getBoundingClientRect().width ?? 0);
    await page.keyboard.press("Control+Shift+KeyB");
    await page.waitForFunction((w) => (document.querySelector("#sidebar")?.getBoundingClientRect().width ?? 0) !== w, open);
    await page.keyboard.press("Control+Shift+KeyB");
    await page.keyboard.press("Control+Shift+KeyW");
    await waitCount(page, leafCount, 1, "panes");
  });

  it("the palette runs a command and switches to a tab by name", async () => {
    const [leaf] = await visibleLeaves(page);
    await page.locator(`[data-tavro-terminal="${leaf}"]`).click();
    await page.keyboard.type("mkdir -p palette-target && cd palette-target");
    await page.keyboard.press("Enter");
    await page.waitForFunction((id) => window.__TAVRO_TERMINAL__.info(id)?.cwd?.endsWith("/palette-target"), leaf, { timeout: 15_000 });
    const targetTab = await barTabs(page).first().getAttribute("data-tab-id");

    await page.keyboard.press("Control+Shift+KeyP");
    await page.getByTestId("command-palette").waitFor();
    await page.keyboard.type("new terminal");
    await screenshot(page, "palette-new-terminal");
    await page.keyboard.press("Enter");
    await page.getByTestId("command-palette").waitFor({ state: "detached" });
    await waitCount(page, tabCount, 2, "tabs");
    await waitForShell(page, (await visibleLeaves(page))[0]);
    assert.notEqual(await barTabs(page).nth(1).getAttribute("aria-selected"), "false");

    await page.keyboard.press("Control+Shift+KeyP");
    await page.keyboard.type("palette-tar");
    const entry = page.locator(`[data-testid="palette-entry-tabs.switch.${targetTab}"]`);
    await entry.waitFor();
    // The best match is highlighted first.
    assert.equal(await entry.getAttribute("data-selected"), "true");
    await screenshot(page, "palette-switch-tab");
    await page.keyboard.press("Enter");
    await page.waitForFunction(
      (id) => document.querySelector(`[data-testid="bar-tab"][data-tab-id="${id}"]`)?.getAttribute("aria-selected") === "true",
      targetTab,
    );

    // Opened again without a term, the palette lists its Tabs entries most recently used first.
    await page.keyboard.press("Control+Shift+KeyP");
    await page.getByTestId("command-palette").waitFor();
    const tabsGroup = await page.locator('[data-testid^="palette-entry-tab"]').evaluateAll((els) => els.map((e) => e.getAttribute("data-testid")));
    assert.deepEqual(tabsGroup.slice(0, 2), [`palette-entry-tabs.switch.${targetTab}`, "palette-entry-tab.new"]);
    await page.keyboard.press("Escape");
    assert.deepEqual(problems, []);
  });
});
