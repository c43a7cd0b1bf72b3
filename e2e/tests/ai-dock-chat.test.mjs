// The AI dock end to end: the main window's real page in Chromium over the loopback transport,
// the real tavro process running the real claude program against the stand-in of the model API
// on 127.0.0.1. What the user does in the dock (ask, attach the terminal, approve or deny a tool,
// meet a refused key, stop a turn) and what survives a reload or a restart (the conversation on
// screen, a reply cut off while it streamed, the session list).
// It runs with the newest claude and with the pinned one; TAVRO_E2E_CLAUDE_PEER picks one of them.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { installPeer, peerEnv, processesWithArgument, startModelServer, until } from "../lib/claude-peer.mjs";
import { composer, idle, send } from "../lib/dock-page.mjs";
import { launchBrowser, openPage, screenshot, startApp, tempDir } from "../lib/harness.mjs";
import { typeLine, visibleLeaves, waitForLine, waitForShell, waitForWorkbenchKeyboard } from "../lib/terminal-page.mjs";

const PEERS = process.env.TAVRO_E2E_CLAUDE_PEER ? [process.env.TAVRO_E2E_CLAUDE_PEER] : ["claude-latest", "claude"];
const TURN = 60_000;

const testId = (page, id) => page.locator(`[data-testid="${id}"]`);
/** The newest message of `role` that holds `text`. */
const messages = (page, role, text) => page.locator(`[data-testid="ai-message"][data-role="${role}"]`, { hasText: text });
const newest = (page, role, text) => messages(page, role, text).last();

/** Opens the main window with its first terminal ready, and the dock. */
async function openDock(browser, app) {
  const opened = await openPage(browser, app, {
    viewport: { width: 1400, height: 900 },
    ready: () => window.__TAVRO_TERMINAL__ !== undefined,
    timeout: 15_000,
  });
  await waitForWorkbenchKeyboard(opened.page);
  // The button shows once the agent has been found.
  await testId(opened.page, "toggle-ai-dock").click({ timeout: 30_000 });
  await opened.page.locator("[data-ai-dock][data-state=open]").first().waitFor();
  await composer(opened.page).waitFor();
  return opened;
}

for (const PEER of PEERS) {
  describe(`the AI dock with the real claude program (${PEER})`, () => {
    const work = tempDir("ai-dock");
    const launch = tempDir("ai-dock-launch");
    let model;
    let env;
    let app;
    let browser;
    let page;
    let problems;

    before(async () => {
      installPeer(PEER);
      model = await startModelServer();
      env = peerEnv(PEER, model.port);
      app = await startApp({ workDir: work.dir, args: [launch.dir], env });
      browser = await launchBrowser();
      ({ page, problems } = await openDock(browser, app));
    });

    after(async () => {
      await browser?.close();
      await app?.stop();
      model?.stop();
      work.remove();
      launch.remove();
    });

    it("shows the streamed answer, rendered", async () => {
      await send(page, "hello from the dock", { typed: true });
      await newest(page, "user", "hello from the dock").waitFor();
      await newest(page, "assistant", "Hello from the stand-in.").waitFor({ timeout: TURN });
      await idle(page, TURN);

      await send(page, "[markdown] how did the build go?", { typed: true });
      const answer = newest(page, "assistant", "Build report");
      await answer.waitFor({ timeout: TURN });
      await idle(page, TURN);
      // Rendered, not shown as text: a list, a table and a code block.
      await answer.locator("li", { hasText: "compile" }).waitFor();
      assert.equal(await answer.locator("li").count(), 3);
      await answer.locator("table td", { hasText: "42" }).waitFor();
      await answer.locator("pre", { hasText: "const answer = 6 * 7;" }).waitFor();
      assert.equal(await answer.getByText("| step | seconds |").count(), 0);
      await screenshot(page, "ai-dock-answer");
    });

    it("reads the attached terminal through the agent's read_terminal tool", async () => {
      // The agent reads the terminal itself only when the user allowed its terminal tool.
      await page.evaluate(() => window.__TAVRO_PREFS__.writePref("aiTerminalTool", true));
      const [leaf] = await visibleLeaves(page);
      // Typed once its shell is up, as a user would at its prompt.
      await waitForShell(page, leaf, 30_000);
      await typeLine(page, leaf, "echo dock-marker-$((40+2))");
      await waitForLine(page, leaf, "dock-marker-42");

      await composer(page).click();
      await composer(page).pressSequentially("@ter");
      await testId(page, "ai-mention-row").first().waitFor();
      await composer(page).press("Enter");
      await send(page, " [terminal] what did it print?", { typed: true });
      await page.locator('[data-testid="ai-tool-card"][data-tool-name*="read_terminal"]').waitFor({ timeout: TURN });
      await newest(page, "assistant", "dock-marker-42").waitFor({ timeout: TURN });
      await idle(page, TURN);
    });

    it("runs a tool that writes only when the user approves it", async () => {
      const approved = join(launch.dir, "approved.txt");
      await send(page, `[write] ${approved}`, { typed: true });
      await testId(page, "ai-approve").last().waitFor({ timeout: TURN });
      assert.equal(existsSync(approved), false, "nothing is written before the answer");
      await testId(page, "ai-approve").last().click();
      await newest(page, "assistant", "The tool said: File created").waitFor({ timeout: TURN });
      await idle(page, TURN);
      assert.equal(existsSync(approved), true);

      const denied = join(launch.dir, "denied.txt");
      await send(page, `[write] ${denied}`, { typed: true });
      await testId(page, "ai-deny").last().waitFor({ timeout: TURN });
      await testId(page, "ai-deny").last().click();
      await newest(page, "assistant", "The tool said: The user denied this action.").waitFor({ timeout: TURN });
      await idle(page, TURN);
      assert.equal(existsSync(denied), false);
      // An answer never sends the user's message again.
      assert.equal(await messages(page, "user", `[write] ${approved}`).count(), 1);
    });

    it("stops a running turn and leaves no claude process behind", async () => {
      const mark = `cancel-${process.pid}-${Date.now()}`;
      await send(page, `[slow] ${mark}`, { typed: true });
      await newest(page, "assistant", "Thinking slowly").waitFor({ timeout: TURN });
      await testId(page, "ai-running").waitFor();
      const running = (arg) => arg.includes(mark);
      assert.notDeepEqual(processesWithArgument(running), [], "the turn's program runs");
      await testId(page, "ai-stop").click();
      await idle(page, TURN);
      await testId(page, "ai-running").waitFor({ state: "hidden" });
      await until("the stopped turn's program to end", () => processesWithArgument(running).length === 0);
      assert.equal(await testId(page, "ai-error").count(), 0, "a stop is no error");
      // The reply keeps what it said, marked as stopped.
      const stopped = newest(page, "assistant", "Thinking slowly");
      await stopped.getByTestId("ai-message-stopped").waitFor();
    });

    it("keeps a reply's streamed text when a reload cuts it off, marked as stopped", async () => {
      await send(page, "[drip] keep talking", { typed: true });
      const reply = newest(page, "assistant", "Dripping:");
      await reply.waitFor({ timeout: TURN });
      // The reply keeps streaming: no quiet moment in which a write would wait for it.
      await page.waitForFunction(() => {
        const all = [...document.querySelectorAll('[data-testid="ai-message"][data-role="assistant"]')];
        return (all.at(-1)?.textContent.match(/drop/g) ?? []).length >= 25;
      }, null, { timeout: TURN });
      // The page loads again (its address without the token it dropped is of no use). Only the
      // token's fragment would differ from the address it shows now, and a fragment alone does
      // not load a page: it goes away first.
      await page.goto("about:blank");
      await page.goto(app.url);
      await page.waitForFunction(() => window.__TAVRO_TERMINAL__ !== undefined && window.__TAVRO_PREFS__?.store.getState().hydrated);
      // The button shows once the agent has been found; the dock may be open already.
      await testId(page, "toggle-ai-dock").waitFor({ timeout: 30_000 });
      if (!(await composer(page).isVisible())) await testId(page, "toggle-ai-dock").click();
      const kept = newest(page, "assistant", "Dripping: drop drop");
      await kept.waitFor({ timeout: TURN });
      await kept.getByTestId("ai-message-stopped").waitFor();
      await idle(page, TURN);
    });

    it("ends a turn whose key from the environment is refused by naming that key, not with the sign-in card", async () => {
      await send(page, "[auth] are you there?", { typed: true });
      const card = page.locator('[data-testid="ai-error"][data-kind="env-key"]').last();
      await card.waitFor({ timeout: TURN });
      await idle(page, TURN);
      assert.match(await card.textContent(), /^Claude Code's API key \(ANTHROPIC_API_KEY\) was refused\./);
      assert.equal(await testId(page, "claude-signin-card").count(), 0);
      // The status bar tells the same in words, never the code the error travels with.
      const chip = await testId(page, "agent-activity-chip").textContent();
      assert.equal(chip, "Claude Code's API key (ANTHROPIC_API_KEY) was refused");
      await screenshot(page, "ai-dock-key-refused");
    });

    it("finds the session in the dock's list after the native process starts again", async () => {
      // A turn that fails is a rejected command, which the browser logs as a 400.
      assert.deepEqual(
        problems.filter((p) => !p.includes("status of 400")),
        [],
      );
      await browser.close();
      await app.stop();
      app = await startApp({ workDir: work.dir, args: [launch.dir], env });
      browser = await launchBrowser();
      ({ page, problems } = await openDock(browser, app));

      // The dock opens on the conversation it showed, with no click.
      await newest(page, "user", "[auth] are you there?").waitFor();
      await page.getByRole("button", { name: "Sessions" }).click();
      const rows = testId(page, "ai-session-row");
      await rows.first().waitFor();
      await rows.filter({ hasText: "hello from the dock" }).first().click();
      // The log opens at its end; the list draws only the rows in view, so the first exchange
      // shows once it is scrolled to the top. Scrolled as a user does, with the wheel: a scroll
      // set from script can lose to the log keeping its end in view while rows are measured.
      await newest(page, "user", "[auth] are you there?").waitFor();
      const log = page.locator("[data-ai-scroll]");
      await log.hover();
      await page.mouse.wheel(0, -100_000);
      await newest(page, "user", "hello from the dock").waitFor();
      await newest(page, "assistant", "Hello from the stand-in.").waitFor();
      // A turn that fails is a rejected command, which the browser logs as a 400.
      assert.deepEqual(
        problems.filter((p) => !p.includes("status of 400")),
        [],
      );
    });
  });
}
