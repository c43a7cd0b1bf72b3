// Delegation end to end: the dock's own agent (scripted by the model-provider stand-in) calls
// spawn_coding_agent; after the user's approval the real claude program (tests/peers/claude,
// against its model stand-in) starts in a new terminal tab with the attention hooks for that
// run only, takes the task once its terminal reports it reads input, and works on it.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { installPeer, peerEnv, startModelServer } from "../lib/claude-peer.mjs";
import { openPage, screenshot, tempDir, useApp } from "../lib/harness.mjs";
import { startModelProviders } from "../lib/model-providers.mjs";
import { termBuffer, waitForWorkbenchKeyboard } from "../lib/terminal-page.mjs";

const TURN = 30_000;
const TASK = "Say hello to the team\nand stop there.";

describe("delegating a task to claude in a terminal", () => {
  let providers;
  let model;
  let work;
  const session = useApp({
    launch: "delegation",
    start: async () => {
      installPeer("claude");
      providers = await startModelProviders();
      model = await startModelServer();
      // The program's own first-run questions (theme, the API key, trusting the folder) are
      // answered as a user who ran it before would have answered them.
      work = tempDir("delegation-app");
      const home = join(work.dir, "home");
      mkdirSync(home, { recursive: true });
      const env = peerEnv("claude", model.port);
      writeFileSync(
        join(home, ".claude.json"),
        JSON.stringify({
          hasCompletedOnboarding: true,
          customApiKeyResponses: { approved: [env.ANTHROPIC_API_KEY.slice(-20)], rejected: [] },
          projects: { [session.launch.dir]: { hasTrustDialogAccepted: true } },
        }),
      );
      return { keyring: true, workDir: work.dir, env };
    },
  });
  let page;
  before(async () => {
    ({ page } = await openPage(session.browser, session.app, {
      viewport: { width: 1400, height: 900 },
      ready: () => window.__TAVRO_TERMINAL__ !== undefined && window.__TAVRO_PREFS__?.store.getState().hydrated,
    }));
    await waitForWorkbenchKeyboard(page);
  });
  after(() => {
    providers?.close();
    model?.stop();
    work?.remove();
  });

  it("starts claude after the approval, hands it the task, and leaves the user's claude settings alone", async () => {
    await page.evaluate(
      async ({ url }) => {
        const { invoke, emit } = window.__TAVRO_IPC__;
        window.__TAVRO_PROVIDERS__.setTestProviderBaseUrls({ anthropic: url });
        await invoke("secrets_set", { service: "tavro-ai", account: "anthropic-api-key", password: "sk-ant-delegation-e2e" });
        await emit("tavro://ai-keys-changed");
      },
      { url: `${providers.url}/v1` },
    );
    await page.getByTestId("toggle-ai-dock").click({ timeout: 20_000 });
    const composer = page.getByTestId("ai-composer-input");
    await composer.waitFor();

    providers.reply({ toolCalls: [{ name: "spawn_coding_agent", input: { prompt: TASK } }] }, "The agent is on it.");
    await composer.click();
    await composer.fill("/claude-code greet the team");
    await composer.press("Enter");

    // The orchestrator prompt names the three tools; the agent offers them.
    const [first] = await providers.waitForRequests(1, TURN);
    const userText = JSON.stringify(first.body.messages.at(-1));
    for (const tool of ["read_agent_output", "spawn_coding_agent", "send_to_agent"]) assert.match(userText, new RegExp(tool));
    assert.ok(first.body.tools.some((t) => t.name === "spawn_coding_agent"));

    const approval = page.locator('[data-testid="ai-tool-approval"][data-tool-name="spawn_coding_agent"]');
    await approval.waitFor({ timeout: TURN });
    const tabsBefore = await page.evaluate(() => window.__TAVRO_WORKBENCH__.tabs().length);
    await approval.getByTestId("ai-tool-allow").click();

    const tab = await page.waitForFunction(
      (n) => window.__TAVRO_WORKBENCH__.tabs().find((t, i) => i >= n - 0 && t.kind === "terminal" && t.title.startsWith("claude · ")),
      tabsBefore,
      { timeout: TURN },
    );
    const { title, activeLeafId: leaf } = await tab.jsonValue();
    assert.equal(title, "claude · Say hello to the team and stop there.".slice(0, "claude · ".length + 32) + "…");

    // The task reaches the agent whole, and the agent answers it (its stand-in's reply).
    await page.waitForFunction(
      (id) => /Hello from the stand-in/.test(window.__TAVRO_TERMINAL__.buffer(id, 400).replace(/\s+/g, " ")),
      leaf,
      { timeout: 45_000 },
    );
    const screen = await termBuffer(page, leaf);
    // Pasted with its line break, and submitted once.
    assert.match(screen, /Say hello to the team\s*\n\s*and stop there\./);
    await screenshot(page, "delegation-agent-working");

    // The hooks came from the run's own settings file: the user's file was never written.
    assert.equal(existsSync(join(session.app.home, ".claude", "settings.json")), false);
    const hooksFile = readdirSync(join(work.dir, "runtime"), { recursive: true }).find((f) => f.endsWith("claude-hooks.json"));
    assert.ok(hooksFile, "the run's hooks file is in the app's private temporary folder");
    assert.match(readFileSync(join(work.dir, "runtime", hooksFile), "utf8"), /notify;Tavro;finished/);
  });
});
