// The settings window's Extensions section end to end: the Connectors page registers servers
// through the real claude program (tests/peers/claude) and the Plugins page adds, uses and removes
// a local marketplace, all through the real native process over the loopback transport. The test
// asks the same program, with the same HOME and folder, what it now knows. Nothing here needs a
// network or a sign-in.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync, realpathSync } from "node:fs";
import { dirname, join } from "node:path";
import { before, describe, it } from "node:test";
import { openPage, repoRoot, screenshot, useApp } from "../lib/harness.mjs";

// A missing configuration file and a refused add are command rejections, which the browser
// reports as failed requests; anything else the page logs is a fault.
const unexpected = (problems) => problems.filter((p) => !p.includes("status of 400"));

const peer = join(repoRoot, "tests", "peers", "claude");
const claudeEnv = {
  PATH: `${join(peer, "node_modules", ".bin")}:${process.env.PATH}`,
  BROWSER: "true",
  DISABLE_TELEMETRY: "1",
  CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: "1",
};

/** Runs the peer's claude as the app would: its HOME, its folder. */
function claude(app, args) {
  const run = spawnSync(join(peer, "node_modules", ".bin", "claude"), args, {
    cwd: dirname(app.home),
    env: { ...process.env, ...claudeEnv, HOME: app.home, XDG_CONFIG_HOME: join(app.home, ".config") },
    encoding: "utf8",
    timeout: 60_000,
  });
  assert.equal(run.status, 0, `claude ${args.join(" ")} failed: ${run.stderr}`);
  return run.stdout;
}

function appWithClaude() {
  return useApp({
    start: () => {
      const installed = spawnSync(join(repoRoot, "tests", "peers", "install"), ["claude"], { stdio: "inherit" });
      assert.equal(installed.status, 0, "installing the claude peer failed");
      return { env: claudeEnv };
    },
  });
}

async function openExtensions(session, tab) {
  const { page, problems } = await openPage(session.browser, session.app, { path: `/settings.html?tab=${tab}`, viewport: { width: 900, height: 760 } });
  await page.locator('[data-testid="settings-content"][data-section="extensions"]').waitFor();
  return { page, problems };
}

describe("Extensions: connectors", () => {
  const session = appWithClaude();
  const opened = {};
  before(async () => Object.assign(opened, await openExtensions(session, "connectors")));

  it("adds a local server with a quoted command line, which the program then lists with its arguments apart", async () => {
    const { page, problems } = opened;
    await page.getByTestId("connectors-empty").waitFor();
    assert.equal(await page.getByTestId("extensions-tab-connectors").getAttribute("aria-selected"), "true");

    await page.getByTestId("connector-add").click();
    await page.getByTestId("connector-name").fill("files");
    await page.getByTestId("connector-kind-local").click();
    await page.getByTestId("connector-value").fill(`node "/srv/my files/server.js" --flag 'a b'`);
    await screenshot(page, "settings-extensions-connector-form");
    await page.getByTestId("connector-submit").click();
    await page.getByTestId("connector-add-dialog").waitFor({ state: "detached", timeout: 60_000 });

    const row = page.locator('[data-testid="connector-row"][data-connector="files"]');
    await row.waitFor();
    assert.equal(await row.getByTestId("connector-detail").textContent(), "node /srv/my files/server.js --flag a b");
    assert.equal(await row.getByTestId("connector-transport").textContent(), "stdio");
    assert.equal(await row.getByTestId("connector-source").textContent(), "Global");

    assert.match(claude(session.app, ["mcp", "list"]), /^files: node \/srv\/my files\/server\.js --flag a b/m);
    const stored = JSON.parse(readFileSync(join(session.app.home, ".claude.json"), "utf8")).mcpServers.files;
    assert.deepEqual([stored.command, stored.args], ["node", ["/srv/my files/server.js", "--flag", "a b"]]);
    assert.deepEqual(unexpected(problems), []);
  });

  it("adds a remote server for this project into the folder's .mcp.json, and shows the program's complaint about an unbalanced quote", async () => {
    const { page, problems } = opened;
    await page.getByTestId("connector-add").click();
    await page.getByTestId("connector-name").fill("web");
    await page.getByTestId("connector-value").fill("http://127.0.0.1:9/mcp");
    await page.getByTestId("connector-scope-project").click();
    await page.getByTestId("connector-submit").click();
    // A project's connector starts in every chat there: the folder is trusted first.
    await page.getByTestId("folder-trust-dialog").waitFor();
    assert.equal(await page.getByTestId("folder-trust-folder").textContent(), realpathSync(dirname(session.app.home)));
    await page.getByTestId("folder-trust-yes").click();
    await page.getByTestId("connector-add-dialog").waitFor({ state: "detached", timeout: 60_000 });
    const row = page.locator('[data-testid="connector-row"][data-connector="web"]');
    await row.waitFor();
    assert.equal(await row.getByTestId("connector-source").textContent(), "This project");
    assert.equal(await row.getByTestId("connector-transport").textContent(), "http");
    const project = JSON.parse(readFileSync(join(dirname(session.app.home), ".mcp.json"), "utf8"));
    assert.deepEqual(project.mcpServers.web, { type: "http", url: "http://127.0.0.1:9/mcp" });

    await page.getByTestId("connector-add").click();
    await page.getByTestId("connector-name").fill("broken");
    await page.getByTestId("connector-kind-local").click();
    await page.getByTestId("connector-value").fill(`node 'server.js`);
    await page.getByTestId("connector-submit").click();
    await page.getByTestId("connector-error").waitFor();
    assert.equal(await page.getByTestId("connector-error").textContent(), "The command has an unclosed quote.");
    assert.doesNotMatch(claude(session.app, ["mcp", "list"]), /broken/);
    assert.deepEqual(unexpected(problems), []);
  });
});

/** A marketplace folder with one plugin, laid out as `claude plugin validate` expects. */
function makeMarketplace(root) {
  const plugin = join(root, "plugins", "hello");
  mkdirSync(join(root, ".claude-plugin"), { recursive: true });
  mkdirSync(join(plugin, ".claude-plugin"), { recursive: true });
  mkdirSync(join(plugin, "skills", "greet"), { recursive: true });
  writeFileSync(
    join(root, ".claude-plugin", "marketplace.json"),
    JSON.stringify({ name: "local-tools", owner: { name: "Tavro tests" }, plugins: [{ name: "hello", source: "./plugins/hello", description: "Says hello" }] }),
  );
  writeFileSync(join(plugin, ".claude-plugin", "plugin.json"), JSON.stringify({ name: "hello", version: "1.0.0", description: "Says hello" }));
  writeFileSync(join(plugin, "skills", "greet", "SKILL.md"), "---\nname: greet\ndescription: Greets\n---\nSay hello.\n");
}

describe("Extensions: plugins and marketplaces", () => {
  const session = appWithClaude();
  const opened = {};
  before(async () => Object.assign(opened, await openExtensions(session, "addons")));

  const hello = (app) => JSON.parse(claude(app, ["plugin", "list", "--json"])).find((p) => p.id === "hello@local-tools");
  const marketplaceNames = (app) => JSON.parse(claude(app, ["plugin", "marketplace", "list", "--json"])).map((m) => m.name);

  it("adds a local marketplace, switches its plugin off and on, and removes the marketplace", async () => {
    const { page, problems } = opened;
    const { app } = session;
    const folder = join(dirname(app.home), "marketplace");
    makeMarketplace(folder);
    await page.getByTestId("plugins-page").waitFor();
    await page.getByTestId("plugins-list").or(page.getByTestId("plugins-empty")).waitFor({ timeout: 60_000 });

    await page.getByTestId("marketplace-add").click();
    await page.getByTestId("marketplace-source").fill(`  ${folder}  `);
    await page.getByTestId("marketplace-submit").click();
    await page.getByTestId("marketplace-add-dialog").waitFor({ state: "detached", timeout: 60_000 });
    const market = page.locator('[data-testid="marketplace-row"][data-marketplace="local-tools"]');
    await market.waitFor({ timeout: 60_000 });
    assert.match(await market.textContent(), new RegExp(folder.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")));
    assert.deepEqual(marketplaceNames(app), ["local-tools"]);

    // The page offers no install: the program installs it, and the page shows it on its next visit.
    claude(app, ["plugin", "install", "hello@local-tools"]);
    await page.getByTestId("extensions-tab-skills").click();
    await page.getByTestId("extensions-tab-plugins").click();
    const row = page.locator('[data-testid="plugin-row"][data-plugin="hello@local-tools"]');
    await row.waitFor({ timeout: 60_000 });
    const toggle = row.getByTestId("plugin-switch");
    assert.equal(await toggle.getAttribute("aria-checked"), "true");
    assert.equal(await row.getByTestId("plugin-detail").textContent(), "local-tools");
    assert.equal(hello(app).enabled, true);

    await toggle.click();
    await page.waitForFunction(() => {
      const sw = document.querySelector('[data-plugin="hello@local-tools"] [data-testid="plugin-switch"]');
      return sw && !sw.disabled && sw.getAttribute("aria-checked") === "false";
    }, null, { timeout: 60_000 });
    assert.equal(hello(app).enabled, false);
    await screenshot(page, "settings-extensions-plugins");

    await toggle.click();
    await page.waitForFunction(() => {
      const sw = document.querySelector('[data-plugin="hello@local-tools"] [data-testid="plugin-switch"]');
      return sw && !sw.disabled && sw.getAttribute("aria-checked") === "true";
    }, null, { timeout: 60_000 });
    assert.equal(hello(app).enabled, true);

    await market.getByTestId("marketplace-remove").click();
    await market.waitFor({ state: "detached", timeout: 60_000 });
    assert.deepEqual(marketplaceNames(app), []);
    assert.deepEqual(problems, []);
  });
});
