// The terminal panes of an app page as the tests see them, through the page's terminal hooks
// (window.__TAVRO_TERMINAL__).
import { openPage } from "./harness.mjs";

/** The terminal panes of the active tab. */
export const ACTIVE_LEAVES = '[data-terminal-tab]:not([aria-hidden="true"]) [data-tavro-terminal]';

/** Leaf ids of the panes of the active tab, in document order. */
export const visibleLeaves = (page) => page.$$eval(ACTIVE_LEAVES, (els) => els.map((e) => e.getAttribute("data-tavro-terminal")));

export const barTabs = (page) => page.locator('[data-testid="bar-tab"]');

export const termInfo = (page, leaf) => page.evaluate((id) => window.__TAVRO_TERMINAL__.info(id), leaf);

/** The last `lines` rows of a pane's screen. */
export const termBuffer = (page, leaf, lines = 400) => page.evaluate(([id, n]) => window.__TAVRO_TERMINAL__.buffer(id, n), [leaf, lines]);

/** Waits until the pane's shell has reported its directory (it comes with the first prompt). */
export async function waitForShell(page, leaf, timeout = 20_000) {
  await page.waitForFunction((id) => window.__TAVRO_TERMINAL__.info(id)?.cwd != null, leaf, { timeout });
}

/** Waits until a whole row of the pane's screen equals `line`; a timeout shows the screen. */
export async function waitForLine(page, leaf, line, timeout = 15_000) {
  try {
    await page.waitForFunction(
      ([id, want]) => window.__TAVRO_TERMINAL__.buffer(id, 400).split("\n").some((row) => row.trim() === want),
      [leaf, line],
      { timeout, polling: 100 },
    );
  } catch (error) {
    const screen = await termBuffer(page, leaf, 40).catch(() => "(unreadable)");
    throw new Error(`no line "${line}" on the screen:\n${screen}`, { cause: error });
  }
}

/** Waits until the active tab shows `n` panes. */
export async function waitForPanes(page, n, timeout = 30_000) {
  await page.waitForFunction((want) => document.querySelectorAll('[data-terminal-tab]:not([aria-hidden="true"]) [data-tavro-terminal]').length === want, n, {
    timeout,
  });
}

/**
 * Waits until the workbench's own first pane has its shell and the keyboard. It takes the
 * keyboard once it is the active pane, and keys typed before that are held for it: a test that
 * types into a pane of its own waits for this first.
 */
export async function waitForWorkbenchKeyboard(page) {
  await waitForPanes(page, 1);
  const [first] = await visibleLeaves(page);
  await waitForShell(page, first);
  await page.waitForFunction((id) => document.activeElement?.closest("[data-tavro-terminal]")?.getAttribute("data-tavro-terminal") === id, first, {
    timeout: 30_000,
  });
}

/**
 * Mounts a terminal pane in a fresh element of the page (over the workbench, which may have
 * panes of its own); answers its leaf id and sets it as the element's id. `watch`: its output is
 * counted (`watchOutput`) from its first byte on.
 */
export async function mountTerminal(page, cwd, { watch = false, ...options } = {}) {
  return page.evaluate(
    ([dir, opts, counted]) => {
      const el = document.createElement("div");
      el.style.cssText = "position:fixed;left:0;top:0;width:900px;height:420px;z-index:10;background:#000";
      document.body.appendChild(el);
      const leafId = window.__TAVRO_TERMINAL__.mount(el, { cwd: dir, ...opts });
      el.id = leafId;
      // Before the pane renders, so before its terminal opens.
      if (counted) window.__TAVRO_TERMINAL__.watchOutput(leafId);
      return leafId;
    },
    [cwd, options, watch],
  );
}

/** Types a command line into a pane through its emulator, as the user would. */
export async function typeLine(page, leaf, text) {
  await page.locator(`[data-tavro-terminal="${leaf}"]`).click();
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
}

/** Switches to the first tab (the terminal the window started with) and answers its pane once its shell runs. */
export async function firstTabShell(page, timeout = 20_000) {
  await barTabs(page).first().click();
  const leaf = await page.waitForFunction(
    () => {
      const el = document.querySelector('[data-terminal-tab]:not([aria-hidden="true"]) [data-tavro-terminal]');
      return el && window.__TAVRO_TERMINAL__?.info(el.getAttribute("data-tavro-terminal"))?.cwd != null ? el.getAttribute("data-tavro-terminal") : null;
    },
    null,
    { timeout },
  );
  return leaf.jsonValue();
}

/** Whether a program other than the shell runs in the pane's foreground (the native side's answer). */
export function isBusy(page, leaf) {
  return page.evaluate(async (id) => {
    const pty = window.__TAVRO_TERMINAL__.info(id)?.ptyId;
    return pty == null ? false : window.__TAVRO_IPC__.invoke("pty_has_foreground_process", { id: pty });
  }, leaf);
}

/** Waits until the pane's foreground is (or is no longer) a program: one has the terminal once it is busy. */
export async function waitBusy(page, leaf, busy = true, timeout = 15_000) {
  const end = Date.now() + timeout;
  while ((await isBusy(page, leaf)) !== busy) {
    if (Date.now() > end) throw new Error(`leaf ${leaf} never became ${busy ? "busy" : "idle"}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/**
 * Types a command that runs a program for `seconds` and waits until the program itself has
 * printed its mark: from then on the pane is busy for sure (a busy check alone can be met by
 * the shell's own short-lived helpers around a command, before the program starts).
 */
export async function startProgram(page, leaf, seconds = 30) {
  const mark = `running-${seconds}`;
  await typeLine(page, leaf, `sh -c 'echo running-$((${seconds}+0)); exec sleep ${seconds}'`);
  await waitForLine(page, leaf, mark);
}

/** Opens the main page of a `useApp` session once its terminal hooks are up, and waits until the
 *  first pane's shell is ready and holds the keyboard. */
export async function openTerminalPage(session) {
  const opened = await openPage(session.browser, session.app, { ready: () => window.__TAVRO_TERMINAL__ !== undefined, timeout: 10_000 });
  await waitForWorkbenchKeyboard(opened.page);
  return opened;
}
