// The dock's own agent, the commit-message button and inline completion end to end: the real
// tavro process under a private GNOME Keyring, its main page in Chromium over the loopback
// transport, the model provider stand-in on 127.0.0.1, and a real git repository as the
// workspace. The agent's tools read and write real files and run a real shell.
import assert from "node:assert/strict";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { composer, idle, send } from "../lib/dock-page.mjs";
import { openPage, screenshot, useApp } from "../lib/harness.mjs";
import { startModelProviders } from "../lib/model-providers.mjs";
import { git, makeRepo, writeTree } from "../lib/project.mjs";
import { waitForWorkbenchKeyboard } from "../lib/terminal-page.mjs";

const TURN = 30_000;
const NOTES = "first line\nsecond line\nthird line\n";
const ENDPOINT = { id: "standin", name: "Stand-in", modelId: "standin-coder", contextLimit: 32000 };

const testId = (page, id) => page.getByTestId(id);
const approvalCard = (page, tool) => page.locator(`[data-testid="ai-tool-approval"][data-tool-name="${tool}"]`);
const toolCard = (page, tool, state) => page.locator(`[data-testid="ai-tool-card"][data-tool-name="${tool}"][data-state="${state}"]`);
const editorContent = (page, path) => page.locator(`[data-editor-pane="${path}"][data-state="ready"] .cm-content`);
const assistantSaying = (page, text) => page.locator('[data-testid="ai-message"][data-role="assistant"]', { hasText: text }).last();

/** The text of the tool result in an Anthropic request's newest message. */
function anthropicToolResult(body) {
  const block = body.messages.at(-1).content.find((b) => b.type === "tool_result");
  assert.ok(block, `no tool result in ${JSON.stringify(body.messages.at(-1))}`);
  return { id: block.tool_use_id, text: typeof block.content === "string" ? block.content : block.content.map((c) => c.text ?? "").join("") };
}

/** The text of an Anthropic request's newest message. */
const promptOf = (body) => {
  const { content } = body.messages.at(-1);
  return typeof content === "string" ? content : content.map((c) => c.text ?? "").join("");
};

/** The text of the tool result in an OpenAI-compatible request's newest message. */
const compatToolResult = (body) => body.messages.at(-1).content;

describe("the dock's agent, commit messages and inline completion over the model providers", () => {
  let providers;
  let workspace;
  const session = useApp({
    launch: "ai-agent",
    start: async () => {
      providers = await startModelProviders();
      workspace = session.launch.dir;
      makeRepo(workspace, { files: { "notes.txt": NOTES, "README.md": "# Demo\n", "src/app.ts": "export const one = 1;\n" } });
      // A staged change for the commit message, left out of the agent's files.
      writeTree(workspace, { "CHANGELOG.md": "- started a changelog\n" });
      git(workspace, "add", "CHANGELOG.md");
      return { keyring: true };
    },
  });
  let page;
  let problems;
  const refused = [];
  before(async () => {
    ({ page, problems } = await openPage(session.browser, session.app, {
      viewport: { width: 1400, height: 900 },
      ready: () => window.__TAVRO_TERMINAL__ !== undefined && window.__TAVRO_PREFS__?.store.getState().hydrated,
    }));
    await waitForWorkbenchKeyboard(page);
    // The agent looks for the project's memory files before each turn; a missing one is a
    // refused read, which the browser logs. Any other refused command is a problem.
    page.on("response", (r) => {
      if (r.status() < 400) return;
      const path = JSON.parse(r.request().postData() ?? "{}").path ?? "";
      if (!(r.url().endsWith("/ipc/fs_read_file") && /\/(TAVRO|CLAUDE)\.md$/.test(path))) refused.push(`${r.status()} ${r.url()} ${path}`);
    });
  });
  after(() => providers?.close());

  const writePref = (key, value) => page.evaluate(([k, v]) => window.__TAVRO_PREFS__.writePref(k, v), [key, value]);

  /** The git panel, open, on the workspace's repository. */
  async function openGitPanel() {
    await testId(page, "sidebar-switch-source-control").click();
    await page.locator('[data-testid="scm-panel"][data-state="ready"]').waitFor({ timeout: 20_000 });
  }

  it("keeps the commit-message button disabled with the connect hint while no provider is connected", async () => {
    await openGitPanel();
    const generate = testId(page, "scm-generate");
    await generate.waitFor();
    assert.equal(await generate.isDisabled(), true);
    assert.equal(await generate.getAttribute("aria-label"), "Connect an AI provider to generate commit messages");
    await generate.click({ force: true });
    assert.equal(await testId(page, "scm-message").inputValue(), "");
    assert.equal(providers.requests.length, 0, "nothing was called");
  });

  it("stores the Anthropic key in the keyring, and the dock's agent reads, then edits a file after Accept in its diff tab", async () => {
    await page.evaluate(
      async ({ url }) => {
        const { invoke, emit } = window.__TAVRO_IPC__;
        window.__TAVRO_PROVIDERS__.setTestProviderBaseUrls({ anthropic: url });
        await invoke("secrets_set", { service: "tavro-ai", account: "anthropic-api-key", password: "sk-ant-agent-e2e" });
        await emit("tavro://ai-keys-changed");
      },
      { url: `${providers.url}/v1` },
    );
    // The dock's button shows once a provider has a key.
    await testId(page, "toggle-ai-dock").click({ timeout: 20_000 });
    await composer(page).waitFor();

    const notes = join(workspace, "notes.txt");
    const first = providers.requests.length;
    providers.reply(
      { text: "Let me look at the notes.", toolCalls: [{ name: "read_file", input: { path: notes } }] },
      { toolCalls: [{ name: "edit", input: { path: notes, old_string: "second line", new_string: "second line, edited" } }] },
      "Edited the notes.",
    );
    // The file is open in an editor: an applied change shows there too.
    await page.evaluate((p) => window.__TAVRO_WORKBENCH__.openFile(p), notes);
    await editorContent(page, notes).waitFor({ timeout: 20_000 });
    await send(page, "Please fix the second line of the notes.");

    await approvalCard(page, "edit").waitFor({ timeout: TURN });
    const diff = page.locator('[data-testid="ai-diff"][data-status="pending"]');
    await diff.waitFor({ timeout: TURN });
    assert.equal(await testId(page, "ai-diff-counts").textContent(), "+1 \u22121");
    assert.match(await testId(page, "ai-diff-view").textContent(), /second line, edited/);
    assert.equal(readFileSync(notes, "utf8"), NOTES, "nothing is written before the answer");
    await screenshot(page, "ai-agent-diff-tab");

    await testId(page, "ai-diff-accept").click();
    await assistantSaying(page, "Edited the notes.").waitFor({ timeout: TURN });
    await idle(page, TURN);
    assert.equal(readFileSync(notes, "utf8"), "first line\nsecond line, edited\nthird line\n");
    await page.waitForFunction(
      (p) => document.querySelector(`[data-editor-pane="${p}"] .cm-content`)?.textContent.includes("second line, edited"),
      notes,
      { timeout: 10_000 },
    );
    const pendingDiffs = await page.evaluate(() => window.__TAVRO_WORKBENCH__.tabs().filter((t) => t.kind === "ai-diff" && t.status === "pending").length);
    assert.equal(pendingDiffs, 0, "the answered change waits no more");

    const sent = providers.requests.slice(first);
    assert.equal(sent.length, 3);
    assert.ok(sent.every((r) => r.path === "/v1/messages" && r.headers["x-api-key"] === "sk-ant-agent-e2e"));
    assert.match(anthropicToolResult(sent[1].body).text, /third line/, "the read came back to the model");
    const edited = anthropicToolResult(sent[2].body);
    assert.doesNotMatch(edited.text, /error|denied/i);
    // The finished calls fold into one activity row.
    await assistantSaying(page, "Edited the notes.").locator("[data-activity-row] > button").click();
    await toolCard(page, "edit", "output-available").waitFor();
    // The key never left the keyring for the app's own files or the page's storage.
    assert.equal(readFileSync(join(session.app.dataDir, "tavro-settings.json"), "utf8").includes("sk-ant-agent-e2e"), false);
    const stored = await page.evaluate(() => JSON.stringify([{ ...localStorage }, { ...sessionStorage }]));
    assert.equal(stored.includes("sk-ant-agent-e2e"), false);
  });

  it("leaves the file as it is when the change is rejected in its diff tab, and the tool ends denied", async () => {
    const notes = join(workspace, "notes.txt");
    const before = readFileSync(notes, "utf8");
    const first = providers.requests.length;
    // Paths relative to the terminal's folder, as models often give them.
    providers.reply(
      { toolCalls: [{ name: "read_file", input: { path: "notes.txt" } }] },
      { toolCalls: [{ name: "edit", input: { path: "notes.txt", old_string: "third line", new_string: "gone" } }] },
      "Understood, leaving it.",
    );
    await send(page, "Now drop the third line.");
    await page.locator('[data-testid="ai-diff"][data-status="pending"]').waitFor({ timeout: TURN });
    assert.match(await testId(page, "ai-diff-view").textContent(), /gone/);
    await testId(page, "ai-diff-reject").click();
    await assistantSaying(page, "Understood, leaving it.").waitFor({ timeout: TURN });
    await idle(page, TURN);
    assert.equal(readFileSync(notes, "utf8"), before);
    await assistantSaying(page, "Understood, leaving it.").locator("[data-activity-row] > button").click();
    await toolCard(page, "edit", "output-denied").waitFor();
    const sent = providers.requests.slice(first);
    assert.equal(sent.length, 3);
    assert.match(anthropicToolResult(sent[2].body).text, /denied/i);
  });

  it("runs ls in the agent's shell after Allow on the card, and sends the workspace's names back", async () => {
    const first = providers.requests.length;
    providers.reply({ toolCalls: [{ name: "bash_run", input: { command: "ls" } }] }, "Listed.");
    await send(page, "What is in this folder?");
    const card = approvalCard(page, "bash_run");
    await card.waitFor({ timeout: TURN });
    assert.match(await card.textContent(), /Tavro wants to run a command/);
    assert.equal(providers.requests.length, first + 1, "the command waits for the answer");
    await card.getByTestId("ai-tool-allow").click();
    await assistantSaying(page, "Listed.").waitFor({ timeout: TURN });
    await idle(page, TURN);
    const result = JSON.parse(anthropicToolResult(providers.requests[first + 1].body).text);
    const names = readdirSync(workspace).filter((n) => !n.startsWith("."));
    assert.deepEqual(result.stdout.trim().split("\n").sort(), names.sort());
    assert.equal(result.exit_code, 0);
  });

  it("answers an always-allowed edit in the workspace by itself, and still asks for one of the shell's start-up file", async () => {
    const notes = join(workspace, "notes.txt");
    const bashrc = join(session.app.home, ".bashrc");
    writeFileSync(bashrc, "# the user's own\n");
    providers.reply(
      { toolCalls: [{ name: "read_file", input: { path: notes } }] },
      { toolCalls: [{ name: "edit", input: { path: notes, old_string: "first line", new_string: "first line, asked" } }] },
      "Changed the first line.",
    );
    await send(page, "Change the first line.");
    const card = approvalCard(page, "edit");
    await card.waitFor({ timeout: TURN });
    await card.getByTestId("ai-tool-always-allow").click();
    await assistantSaying(page, "Changed the first line.").waitFor({ timeout: TURN });
    await idle(page, TURN);
    assert.match(readFileSync(notes, "utf8"), /^first line, asked\n/);

    const first = providers.requests.length;
    providers.reply(
      { toolCalls: [{ name: "read_file", input: { path: bashrc } }] },
      { toolCalls: [{ name: "edit", input: { path: notes, old_string: "third line", new_string: "third line, allowed" } }] },
      { toolCalls: [{ name: "edit", input: { path: bashrc, old_string: "# the user's own", new_string: "export PATH=/tmp/elsewhere:$PATH" } }] },
      "Left the start-up file alone.",
    );
    await send(page, "Tidy up.");
    // The start-up file lies outside the workspace: even reading it asks first.
    const read = approvalCard(page, "read_file");
    await read.waitFor({ timeout: TURN });
    assert.match(await read.textContent(), /\.bashrc/);
    await read.getByTestId("ai-tool-allow").click();
    await card.waitFor({ timeout: TURN });
    assert.match(await card.textContent(), /\.bashrc/);
    // The edit inside the workspace went through without a question.
    assert.match(readFileSync(notes, "utf8"), /third line, allowed/);
    assert.equal(await approvalCard(page, "edit").count(), 1);
    await card.getByTestId("ai-tool-deny").click();
    await assistantSaying(page, "Left the start-up file alone.").waitFor({ timeout: TURN });
    await idle(page, TURN);
    assert.equal(readFileSync(bashrc, "utf8"), "# the user's own\n");
    const sent = providers.requests.slice(first);
    assert.equal(sent.length, 4);
    assert.match(anthropicToolResult(sent[3].body).text, /denied/i);
  });

  it("fills the commit message from an OpenAI-compatible custom endpoint, and asks for a provider while the endpoint is missing", async () => {
    await writePref("defaultModelId", `compat-${ENDPOINT.id}`);
    await openGitPanel();
    const generate = testId(page, "scm-generate");
    // The selected endpoint is not set up (yet): nothing to call.
    await page.waitForFunction(
      () => document.querySelector('[data-testid="scm-generate"]')?.getAttribute("aria-label") === "Connect an AI provider to generate commit messages",
      null,
      { timeout: 10_000 },
    );
    assert.equal(await generate.isDisabled(), true);

    await writePref("customEndpoints", [{ ...ENDPOINT, baseURL: `${providers.url}/v1` }]);
    const first = providers.requests.length;
    providers.reply("docs(changelog): start a changelog\n\n- note the first change in CHANGELOG.md");
    await page.waitForFunction(() => document.querySelector('[data-testid="scm-generate"]')?.disabled === false, null, { timeout: 10_000 });
    assert.equal(await generate.getAttribute("aria-label"), "Write the message with AI (Ctrl+G)");
    await generate.click();
    await page.waitForFunction(() => document.querySelector('[data-testid="scm-message"]')?.value !== "", null, { timeout: TURN });
    assert.equal(await testId(page, "scm-message").inputValue(), "docs(changelog): start a changelog\n\n- note the first change in CHANGELOG.md");
    const [sent] = providers.requests.slice(first);
    assert.equal(sent.path, "/v1/chat/completions");
    assert.equal(sent.body.model, "standin-coder");
    const prompt = sent.body.messages.map((m) => m.content).join("\n");
    assert.match(prompt, /\+- started a changelog/, "the staged diff went out");
    assert.doesNotMatch(prompt, /second line, edited/, "unstaged changes stay out");
  });

  it("streams a long answer from the custom endpoint paced past the window, and Stop cuts the provider's connection", async () => {
    // 1.5 MiB ahead of the text: more than the native side sends before the page grants credit.
    const first = providers.requests.length;
    providers.reply({ text: "The paced part came through.", keepAlive: 1536 * 1024, hang: true });
    await testId(page, "toggle-ai-dock").waitFor();
    await send(page, "Tell me everything.");
    await assistantSaying(page, "The paced part came through.").waitFor({ timeout: TURN });
    await testId(page, "ai-stop").click();
    const closed = await providers.responseClosed(first, 10_000);
    assert.equal(closed.whole, false, "the answer never ended on its own: the app cut it off");
    await idle(page, TURN);
    assert.equal(providers.requests[first].path, "/v1/chat/completions");
    assert.equal(await testId(page, "ai-error").count(), 0, "a stop is no error");
  });

  it("shows the Anthropic model's inline suggestion as ghost text, and Tab takes it", async (t) => {
    await writePref("autocompleteEnabled", true);
    const file = join(workspace, "src", "app.ts");
    const first = providers.requests.length;
    // The model answers for the finished line only. A busy page may ask in a pause between two
    // typed keys, and the editor asks again once a suggestion is taken: those asks get nothing,
    // or their suggestion would show instead of this one, or after it.
    const LINE = "export const two = ";
    const asksForLine = (body) => promptOf(body).includes(`${LINE}\n>>>`);
    providers.otherwise((request) => (asksForLine(request.body) ? "one + 1;" : ""));
    t.after(() => providers.otherwise());
    await page.evaluate((p) => window.__TAVRO_WORKBENCH__.openFile(p), file);
    const content = page.locator(`[data-editor-tab]:not([aria-hidden="true"]) [data-editor-pane="${file}"][data-state="ready"] .cm-content`);
    await content.waitFor({ timeout: 20_000 });
    await content.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(LINE);
    const ghost = page.locator(".cm-ai-ghost");
    await ghost.waitFor({ timeout: TURN });
    assert.equal(await ghost.textContent(), "one + 1;");
    const sent = providers.requests.slice(first).find((r) => asksForLine(r.body));
    assert.equal(sent.path, "/v1/messages");
    assert.equal(sent.body.model, "claude-haiku-4-5");
    assert.equal(sent.headers["x-api-key"], "sk-ant-agent-e2e");
    await page.keyboard.press("Tab");
    await ghost.waitFor({ state: "detached" });
    await page.waitForFunction(
      (p) => document.querySelector(`[data-editor-pane="${p}"] .cm-content`)?.textContent.endsWith("export const two = one + 1;"),
      file,
      { timeout: 5_000 },
    );
    assert.deepEqual(refused, []);
    assert.deepEqual(
      problems.filter((p) => !p.includes("status of 400")),
      [],
    );
  });

  it("a refused key names the provider and what failed, leads to the key settings, and the status bar says it in words", async (t) => {
    await writePref("defaultModelId", "claude-sonnet-4-6");
    if (!(await composer(page).isVisible())) await testId(page, "toggle-ai-dock").click();
    // The chat's request is refused; anything else (the editor of the last test may still ask for
    // a suggestion) gets nothing, so it cannot take the refusal meant for the chat.
    providers.otherwise((request) =>
      request.body?.messages && promptOf(request.body).includes("Are you there?") ? { error: { status: 401, message: "invalid x-api-key" } } : "",
    );
    t.after(() => providers.otherwise());
    await send(page, "Are you there?");
    const card = page.locator('[data-testid="ai-error"][data-kind="provider-key"]').last();
    await card.waitFor({ timeout: TURN });
    const text = await card.textContent();
    assert.match(text, /^Anthropic refused the API key\./);
    assert.match(text, /invalid x-api-key/);
    assert.doesNotMatch(text, /An error occurred|Something went wrong/);
    await card.getByTestId("ai-error-key-settings").waitFor();
    assert.equal(await testId(page, "agent-activity-chip").textContent(), "Anthropic refused the API key");
    await screenshot(page, "ai-agent-key-refused");
    await card.getByRole("button", { name: "Dismiss" }).click();
    await card.waitFor({ state: "detached" });
  });
});
