// The settings window's Models section end to end: its Claude card asks the real claude program
// (tests/peers/claude) through the real native process over the loopback transport whether it is
// signed in, starts the program's browser sign-in, and stores the model choice.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { before, describe, it } from "node:test";
import { openPage, repoRoot, screenshot, useApp } from "../lib/harness.mjs";

const peer = join(repoRoot, "tests", "peers", "claude");

/** The app with the peer's claude on its path; `env` adds to it. No browser ever opens. */
function appWithClaude(env = {}) {
  return useApp({
    start: () => {
      const installed = spawnSync(join(repoRoot, "tests", "peers", "install"), ["claude"], { stdio: "inherit" });
      assert.equal(installed.status, 0, "installing the claude peer failed");
      return {
        env: {
          PATH: `${join(peer, "node_modules", ".bin")}:${process.env.PATH}`,
          BROWSER: "true",
          DISABLE_TELEMETRY: "1",
          CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: "1",
          ...env,
        },
      };
    },
  });
}

async function openModels(session) {
  const { page, problems } = await openPage(session.browser, session.app, { path: "/settings.html?tab=connections", viewport: { width: 900, height: 700 } });
  await page.getByTestId("settings-window").waitFor();
  await page.waitForFunction(() => window.__TAVRO_PREFS__.store.getState().hydrated);
  await page.locator('[data-testid="settings-content"][data-section="models"]').waitFor();
  return { page, problems };
}

const cardState = (page, state) => page.locator(`[data-testid="claude-account-state"][data-state="${state}"]`).waitFor({ timeout: 30_000 });

/** A suite on the Models section of its own app (`env` as for appWithClaude). */
function describeModels(title, env, body) {
  describe(title, () => {
    const session = appWithClaude(env);
    const opened = {};
    before(async () => Object.assign(opened, await openModels(session)));
    body(opened);
  });
}

describeModels("Models section, claude signed out", {}, (opened) => {
  it("finds the program signed out and starts its browser sign-in, which asks for the code", async () => {
    const { page, problems } = opened;
    await cardState(page, "signed-out");
    assert.equal(await page.getByTestId("nav-models").getAttribute("aria-current"), "page");
    await screenshot(page, "settings-models-signed-out");

    await page.getByTestId("claude-signin").click();
    // The program prints its sign-in address; the card then waits for the code.
    const reopen = page.getByTestId("signin-reopen");
    await reopen.waitFor({ timeout: 30_000 });
    assert.match(await reopen.getAttribute("href"), /^https:\/\/\S+$/);
    assert.equal(await page.getByTestId("claude-signin").textContent(), "Waiting for the code…");
    assert.equal(await page.getByTestId("signin-code-submit").isDisabled(), true);
    await screenshot(page, "settings-models-waiting-for-code");
    assert.deepEqual(problems, []);
  });
});

// A key in the environment counts as signed in for the program, without an account address.
describeModels("Models section, claude signed in", { ANTHROPIC_API_KEY: "sk-ant-test-not-a-real-key" }, (opened) => {
  it("shows the account, the program's path and the model, and stores a new model choice", async () => {
    const { page, problems } = opened;
    await cardState(page, "signed-in");
    assert.equal(await page.getByTestId("claude-avatar").textContent(), "C");
    assert.equal(await page.getByTestId("claude-account").textContent(), "Signed in");
    assert.equal(await page.getByTestId("claude-path").textContent(), join(peer, "node_modules", ".bin", "claude"));
    assert.equal(await page.getByTestId("claude-status-line").textContent(), "Ready to chat");

    await page.getByTestId("claude-model-picker").click();
    await page.getByTestId("claude-model-opus").click();
    await page.waitForFunction(() => window.__TAVRO_PREFS__.store.getState().claudeCliModel === "opus");
    assert.equal(await page.getByTestId("claude-status-line").textContent(), "Ready to chat · Opus 4.8");
    assert.equal(await page.getByTestId("claude-model-picker").textContent(), "Opus");
    await screenshot(page, "settings-models-signed-in");
    assert.deepEqual(problems, []);
  });
});
