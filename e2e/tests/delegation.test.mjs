// Delegation end to end: the dock's own agent (scripted by the model-provider stand-in) calls
// spawn_coding_agent; after the user's approval the real claude program (tests/peers/claude,
// against its model stand-in) starts in a new terminal tab with the attention hooks for that
// run only, takes the task once its terminal reports it reads input, and works on it. When the
// agent ends its turn, its Stop hook reports "finished" and the owning dock session is asked to
// review the work, once per round.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, describe, it } from "node:test";
import { installPeer, peerEnv, startModelServer } from "../lib/claude-peer.mjs";
import { composer, send } from "../lib/dock-page.mjs";
import { openPage, screenshot, tempDir, useApp } from "../lib/harness.mjs";
import { startModelProviders } from "../lib/model-providers.mjs";
import { termBuffer, waitForWorkbenchKeyboard } from "../lib/terminal-page.mjs";

const TURN = 30_000;
const TASK = "Say hello to the team\nand stop there.";
const REVIEW =
  "The Claude Code agent you are supervising has finished its turn on:\n\n" +
  "> Say hello to the team and stop there.\n\n" +
  "Call read_agent_output to see what it actually did and reported. Then decide: if the task is complete, confirm it is done (do not call send_to_agent); otherwise call send_to_agent with one precise follow-up.";
const VERDICT = "The agent greeted the team; the task is done.";

/**
 * The texts of the user's messages in a Messages API request, tool results left out, without the
 * "<env>" block the dock puts before the latest one.
 */
function userTexts(body) {
  return body.messages
    .filter((m) => m.role === "user")
    .flatMap((m) => (typeof m.content === "string" ? [m.content] : m.content.filter((c) => c.type === "text").map((c) => c.text)))
    .map((t) => t.replace(/^<env>\n[\s\S]*?\n<\/env>\n\n/, ""));
}

/** The tool results in a Messages API request, parsed. */
function toolResults(body) {
  return body.messages
    .filter((m) => m.role === "user" && Array.isArray(m.content))
    .flatMap((m) => m.content.filter((c) => c.type === "tool_result"))
    .map((c) => {
      const text = typeof c.content === "string" ? c.content : c.content.map((p) => p.text ?? "").join("");
      return { id: c.tool_use_id, value: JSON.parse(text) };
    });
}

/**
 * The app of a delegation suite, for the enclosing describe block: the model stand-ins, claude's
 * own state in a home of its own (onboarded and its key approved, as a user who ran it before
 * answered; the launch folder trusted as well when `trusted`), and the dock's agent keyed to the
 * provider stand-in. Answers { session, providers, page, work }, filled in before the tests run.
 */
function delegationApp(launch, { trusted }) {
  const made = { session: null, providers: null, page: null, work: null };
  let model;
  made.session = useApp({
    launch,
    start: async () => {
      installPeer("claude");
      made.providers = await startModelProviders();
      model = await startModelServer();
      made.work = tempDir(`${launch}-app`);
      const home = join(made.work.dir, "home");
      mkdirSync(home, { recursive: true });
      const env = peerEnv("claude", model.port);
      const state = { hasCompletedOnboarding: true, customApiKeyResponses: { approved: [env.ANTHROPIC_API_KEY.slice(-20)], rejected: [] } };
      if (trusted) state.projects = { [made.session.launch.dir]: { hasTrustDialogAccepted: true } };
      writeFileSync(join(home, ".claude.json"), JSON.stringify(state));
      return { keyring: true, workDir: made.work.dir, env };
    },
  });
  before(async () => {
    ({ page: made.page } = await openPage(made.session.browser, made.session.app, {
      viewport: { width: 1400, height: 900 },
      ready: () => window.__TAVRO_TERMINAL__ !== undefined && window.__TAVRO_PREFS__?.store.getState().hydrated,
    }));
    await waitForWorkbenchKeyboard(made.page);
    await made.page.evaluate(
      async ({ url }) => {
        const { invoke, emit } = window.__TAVRO_IPC__;
        window.__TAVRO_PROVIDERS__.setTestProviderBaseUrls({ anthropic: url });
        await invoke("secrets_set", { service: "tavro-ai", account: "anthropic-api-key", password: "sk-ant-delegation-e2e" });
        await emit("tavro://ai-keys-changed");
      },
      { url: `${made.providers.url}/v1` },
    );
  });
  after(() => {
    made.providers?.close();
    model?.stop();
    made.work?.remove();
  });
  return made;
}

describe("delegating a task to claude in a terminal", () => {
  // The program's own first-run questions (theme, the API key, trusting the folder) are answered.
  const app = delegationApp("delegation", { trusted: true });
  let session, providers, page, work;
  before(() => ({ session, providers, page, work } = app));
  let leaf;

  it("starts claude after the approval, hands it the task, and leaves the user's claude settings alone", async () => {
    // Every agent signal the page receives, to know when the agent's turns end.
    await page.evaluate(async () => {
      window.__agentSignals = [];
      await window.__TAVRO_IPC__.listen("tavro:agent-signal", ({ payload }) => window.__agentSignals.push(payload));
    });
    await page.getByTestId("toggle-ai-dock").click({ timeout: 20_000 });
    await composer(page).waitFor();

    // The whole script of the dock's agent: the delegation, then the review of the agent's turn
    // (which may come as soon as the agent answers).
    providers.reply(
      { toolCalls: [{ name: "spawn_coding_agent", input: { prompt: TASK } }] },
      "The agent is on it.",
      { toolCalls: [{ id: "toolu_review_read", name: "read_agent_output", input: { lines: 60 } }] },
      VERDICT,
    );
    await send(page, "/claude-code greet the team");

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
    const { title, activeLeafId } = await tab.jsonValue();
    leaf = activeLeafId;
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

  it("has the owning session review the agent's finished turn, which reads the agent's output and answers", async () => {
    // The Stop hook of the run's settings ends the turn with "finished" for the agent's pane.
    const pty = await page.evaluate((id) => window.__TAVRO_TERMINAL__.info(id)?.ptyId, leaf);
    await page.waitForFunction((id) => window.__agentSignals.some((s) => s.id === id && s.kind === "finished"), pty, { timeout: TURN });

    // The review comes into the session that delegated, as the user's message.
    const requests = await providers.waitForRequests(4, TURN);
    const review = requests[2].body;
    assert.equal(userTexts(review).at(-1), REVIEW);
    await page.locator('[data-testid="ai-message"][data-role="user"]', { hasText: "has finished its turn on:" }).waitFor({ timeout: TURN });

    // The dock's agent read the agent's terminal: active, under review, and its answer in it.
    const read = toolResults(requests[3].body).find((r) => r.id === "toolu_review_read");
    assert.ok(read, "the read_agent_output result went back to the model");
    assert.equal(read.value.active, true);
    assert.equal(read.value.phase, "reviewing");
    assert.equal(read.value.rounds, 0);
    assert.equal(read.value.max_rounds, 3);
    assert.match(read.value.output.replace(/\s+/g, " "), /Hello from the stand-in/);
    assert.ok(read.value.output.split("\n").length <= 60);
    await page.locator('[data-testid="ai-message"][data-role="assistant"]', { hasText: VERDICT }).waitFor({ timeout: TURN });
    await screenshot(page, "delegation-reviewed");
  });

  it("sends no second review for another finished turn without a follow-up", async () => {
    const pty = await page.evaluate((id) => window.__TAVRO_TERMINAL__.info(id)?.ptyId, leaf);
    const finished = () =>
      page.evaluate((id) => window.__agentSignals.filter((s) => s.id === id && s.kind === "finished").length, pty);
    assert.equal(await finished(), 1);

    // The user talks to the agent directly: another turn, another "finished", the same round.
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.write(id, "\x1b[200~Anything else?\x1b[201~"), leaf);
    await page.waitForFunction((id) => /Anything else\?/.test(window.__TAVRO_TERMINAL__.buffer(id, 60)), leaf, { timeout: TURN });
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.write(id, "\r"), leaf);
    await page.waitForFunction(
      (id) => window.__agentSignals.filter((s) => s.id === id && s.kind === "finished").length === 2,
      pty,
      { timeout: TURN },
    );

    // The next request of the session is the user's own message: no review went before it.
    const before = providers.requests.length;
    assert.equal(before, 4);
    providers.reply("You're welcome.");
    await send(page, "Thanks.");
    const requests = await providers.waitForRequests(before + 1, TURN);
    const texts = userTexts(requests[before].body);
    assert.equal(texts.at(-1), "Thanks.");
    assert.equal(texts.filter((t) => t === REVIEW).length, 1);
    await page.locator('[data-testid="ai-message"][data-role="assistant"]', { hasText: "You're welcome." }).waitFor({ timeout: TURN });
    assert.equal(providers.requests.length, before + 1);
  });
});

// The first run of claude in a folder asks whether to trust it, with "No, exit" as the answer an
// Enter picks. The delegation never answers it: the task waits, the dock's status line says the
// agent waits for the user, and once the user answers the agent takes its task. An agent that
// exits is said to have exited.
describe("delegating to claude in a folder it has not been told to trust", () => {
  const app = delegationApp("delegation-trust", { trusted: false });
  let providers, page;
  before(async () => {
    ({ providers, page } = app);
    await page.getByTestId("toggle-ai-dock").click({ timeout: 20_000 });
  });

  const status = (n = 0) => page.locator('[data-testid="ai-delegated-agent"]').nth(n);
  const screenOf = (leaf) => page.evaluate((id) => window.__TAVRO_TERMINAL__.buffer(id, 200).replace(/\s+/g, " "), leaf);

  /** Delegates TASK through the dock's agent and answers the approval; answers the agent's pane. */
  async function delegate() {
    providers.reply({ toolCalls: [{ name: "spawn_coding_agent", input: { prompt: TASK } }] }, "The agent is on it.");
    await send(page, "/claude-code greet the team");
    const approval = page.locator('[data-testid="ai-tool-approval"][data-tool-name="spawn_coding_agent"]').last();
    await approval.waitFor({ timeout: TURN });
    const before = await page.evaluate(() => window.__TAVRO_WORKBENCH__.tabs().map((t) => t.id));
    await approval.getByTestId("ai-tool-allow").click();
    const tab = await page.waitForFunction(
      (seen) => window.__TAVRO_WORKBENCH__.tabs().find((t) => !seen.includes(t.id) && t.kind === "terminal" && t.title.startsWith("claude · ")),
      before,
      { timeout: TURN },
    );
    return (await tab.jsonValue()).activeLeafId;
  }

  it("waits for the user's answer to the trust question, says so, then hands over the task", async () => {
    const leaf = await delegate();
    await page.waitForFunction((id) => /trust this folder/.test(window.__TAVRO_TERMINAL__.buffer(id, 200)), leaf, { timeout: 45_000 });
    await page.locator('[data-testid="ai-delegated-agent"][data-status="waiting"]').waitFor({ timeout: TURN });
    assert.match(await status().textContent(), /waiting for you/);
    // Well past the launch limit: the question is still up, unanswered, and no task was typed.
    await sleep(10_000);
    const asking = await screenOf(leaf);
    assert.match(asking, /No, exit/);
    assert.doesNotMatch(asking, /Say hello to the team/);
    assert.equal(await status().getAttribute("data-status"), "waiting");
    await screenshot(page, "delegation-trust-question");

    // The user picks "Yes, I trust this folder".
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.write(id, "\x1b[B"), leaf);
    await page.waitForFunction((id) => /❯\s*Yes, I trust/.test(window.__TAVRO_TERMINAL__.buffer(id, 200)), leaf, { timeout: 10_000 });
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.write(id, "\r"), leaf);
    await page.waitForFunction((id) => /Hello from the stand-in/.test(window.__TAVRO_TERMINAL__.buffer(id, 400).replace(/\s+/g, " ")), leaf, {
      timeout: 45_000,
    });
    assert.match(await screenOf(leaf), /Say hello to the team/);
    // Its turn ends (the Stop hook): done.
    await page.locator('[data-testid="ai-delegated-agent"][data-status="done"]').waitFor({ timeout: TURN });

    // The agent leaves: exited.
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.write(id, "\x1b[200~/exit\x1b[201~"), leaf);
    await page.waitForFunction((id) => /❯ \/exit/.test(window.__TAVRO_TERMINAL__.buffer(id, 60)), leaf, { timeout: 10_000 });
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.write(id, "\r"), leaf);
    await page.locator('[data-testid="ai-delegated-agent"][data-status="exited"]').waitFor({ timeout: TURN });
    assert.match(await status().textContent(), /exited/);
  });
});
