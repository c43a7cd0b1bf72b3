// The code editor end to end: the real page in Chromium over the loopback transport, the real
// TypeScript language server and prettier from the pinned test peers, files in a temp project.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync, realpathSync, symlinkSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { before, describe, it } from "node:test";
import { textBox } from "../lib/driver-page.mjs";
import { openPage, repoRoot, screenshot, useApp } from "../lib/harness.mjs";
import { writeTree } from "../lib/project.mjs";
import { firstTabShell } from "../lib/terminal-page.mjs";

const PEERS = join(repoRoot, "tests", "peers");

function installPeers(name) {
  const r = spawnSync(join(PEERS, "install"), [name], { stdio: "inherit", timeout: 600_000 });
  assert.equal(r.status, 0, `installing the ${name} peers failed`);
  return join(PEERS, name, "node_modules", ".bin");
}

const A_TS = `export function addNumbers(left: number, right: number): number {
  return left + right;
}

export const total: number = "not a number";
`;
const B_TS = `import { addNumbers } from "./a";

export const three = addNumbers(1, 2);
`;

/** The viewport rectangle of the first occurrence of `text` in the shown editor. */
function textRect(page, text) {
  const root = `document.querySelector('[data-editor-tab]:not([aria-hidden="true"]) .cm-content')`;
  return page.evaluate(`(() => { const root = ${root}; return root ? (${textBox})(root, ${JSON.stringify(text)}) : null; })()`);
}

const activePane = (page) => page.locator('[data-editor-tab]:not([aria-hidden="true"]) [data-editor-pane]');
const editorText = (page) =>
  page.evaluate(() => {
    const lines = document.querySelectorAll('[data-editor-tab]:not([aria-hidden="true"]) .cm-content .cm-line');
    return [...lines].map((l) => l.textContent).join("\n");
  });

async function openFile(page, path) {
  const id = await page.evaluate((p) => window.__TAVRO_WORKBENCH__.openFile(p), path);
  await page.waitForFunction((p) => document.querySelector(`[data-editor-tab]:not([aria-hidden="true"]) [data-editor-pane="${p}"][data-state="ready"] .cm-content`), path, {
    timeout: 15_000,
  });
  return id;
}

/** Waits until the status bar shows the file's language server running. */
const serverRunning = (page) => page.waitForSelector('[data-testid="lsp-pill"][data-status="running"]', { timeout: 60_000 });

/** The text under the first error underline of the shown editor, once there is one. */
async function firstError(page) {
  const underlined = page.locator('[data-editor-tab]:not([aria-hidden="true"]) .cm-lintRange-error').first();
  await underlined.waitFor({ timeout: 60_000 });
  return underlined.textContent();
}

describe("code editor with the TypeScript language server", () => {
  const session = useApp({ start: () => ({ env: { PATH: `${installPeers("lsp")}:${installPeers("format")}:${process.env.PATH}` } }) });
  let page;
  let problems;
  let project;

  before(async () => {
    project = join(session.app.home, "proj");
    writeTree(project, {
      "package.json": '{ "name": "proj", "private": true }\n',
      "tsconfig.json": '{ "compilerOptions": { "strict": true, "module": "esnext", "target": "es2022" }, "include": ["*.ts"] }\n',
      "a.ts": A_TS,
      "b.ts": B_TS,
    });
    ({ page, problems } = await openPage(session.browser, session.app, {
      viewport: { width: 1280, height: 800 },
      ready: () => window.__TAVRO_WORKBENCH__ && window.__TAVRO_PREFS__?.store.getState().hydrated,
      timeout: 20_000,
    }));
    await page.evaluate(async () => {
      const prefs = window.__TAVRO_PREFS__;
      await prefs.writePref("lspActivation", { typescript: "enabled" });
      await prefs.writePref("showLspStatus", true);
    });
  });

  it("underlines a planted type error and shows the server as running", async () => {
    await openFile(page, join(project, "a.ts"));
    await serverRunning(page);
    assert.equal(await firstError(page), "total");
    await page.waitForSelector('[data-testid="diagnostics-badge"][data-errors="1"]');
  });

  it("shows the documentation of a symbol on hover", async () => {
    const rect = await textRect(page, "addNumbers");
    assert.ok(rect, `addNumbers is on screen: ${await page.evaluate(() => document.querySelector('[data-editor-tab]:not([aria-hidden="true"])')?.outerHTML.slice(0, 3000))}`);
    await page.mouse.move(rect.x + rect.width / 2, rect.y + rect.height / 2);
    const hover = page.locator(".cm-tooltip-hover .documentation");
    await hover.waitFor({ timeout: 20_000 });
    assert.match(await hover.textContent(), /function addNumbers\(left: number, right: number\): number/);
    // Hover over the error as well, for the picture.
    await screenshot(page, "editor-diagnostic-hover");
    await page.mouse.move(5, 5);
  });

  it("renames a symbol across two files", async () => {
    const rect = await textRect(page, "addNumbers");
    await page.mouse.click(rect.x + 3, rect.y + rect.height / 2);
    await page.keyboard.press("F2");
    const input = page.getByRole("textbox", { name: "New name" });
    await input.waitFor();
    assert.equal(await input.inputValue(), "addNumbers");
    await input.fill("sumNumbers");
    await input.press("Enter");
    await page.waitForFunction(() =>
      document.querySelector('[data-editor-tab]:not([aria-hidden="true"]) .cm-content')?.textContent.includes("export function sumNumbers("),
    );
    // The file no editor showed was rewritten on disk.
    const deadline = Date.now() + 15_000;
    while (!readFileSync(join(project, "b.ts"), "utf8").includes("sumNumbers") && Date.now() < deadline) await sleep(100);
    assert.equal(readFileSync(join(project, "b.ts"), "utf8"), B_TS.replaceAll("addNumbers", "sumNumbers"));
    await page.waitForSelector('[data-editor-tab]:not([aria-hidden="true"]) [data-editor-pane][data-dirty="true"]');
  });

  it("accepts a completion from the server", async () => {
    await openFile(page, join(project, "b.ts"));
    assert.match(await editorText(page), /sumNumbers\(1, 2\)/);
    const rect = await textRect(page, "three");
    await page.mouse.click(rect.x + 2, rect.y + rect.height / 2);
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await page.keyboard.type("export const four = sumN");
    const option = page.locator(".cm-tooltip-autocomplete li", { hasText: "sumNumbers" });
    // The server may still be busy with the rename before: a hang check, not a speed limit.
    await option.first().waitFor({ timeout: 60_000 });
    // A click takes it at once (a list that has just opened ignores accept keys for a moment).
    await option.first().click();
    await page.keyboard.type("(2, 2);");
    assert.match(await editorText(page), /export const four = sumNumbers\(2, 2\);/);
  });

  it("saves, formats with prettier on save, and the buffer takes the result", async () => {
    await page.evaluate(async () => {
      await window.__TAVRO_PREFS__.writePref("editorFormatOnSave", true);
      await window.__TAVRO_PREFS__.writePref("editorFormatter", "prettier");
    });
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await page.keyboard.type("export   const   five={a:1}");
    await page.keyboard.press("Control+s");
    const want = `import { sumNumbers } from "./a";\n\nexport const three = sumNumbers(1, 2);\nexport const four = sumNumbers(2, 2);\nexport const five = { a: 1 };\n`;
    const deadline = Date.now() + 30_000;
    while (readFileSync(join(project, "b.ts"), "utf8") !== want && Date.now() < deadline) await sleep(100);
    assert.equal(readFileSync(join(project, "b.ts"), "utf8"), want);
    await page.waitForFunction(
      (text) =>
        [...document.querySelectorAll('[data-editor-tab]:not([aria-hidden="true"]) .cm-line')].map((l) => l.textContent).join("\n") === text &&
        document.querySelector('[data-editor-tab]:not([aria-hidden="true"]) [data-editor-pane]')?.getAttribute("data-dirty") === "false",
      want,
      { timeout: 10_000 },
    );
  });

  it("reloads a clean buffer that a terminal changed on disk", async () => {
    const file = join(project, "b.ts");
    await openFile(page, file);
    assert.equal(await activePane(page).getAttribute("data-dirty"), "false");
    // The terminal tab the window started with.
    const id = await firstTabShell(page);
    await page.locator(`[data-tavro-terminal="${id}"]`).click();
    await page.keyboard.type(`printf 'export const fromTerminal = 42;\\n' > '${file}' && echo changed-$((40+2))`);
    await page.keyboard.press("Enter");
    await page.waitForFunction((leafId) => /^changed-42$/m.test(window.__TAVRO_TERMINAL__.buffer(leafId, 200)), id, { timeout: 15_000 });
    // Back to the editor: its clean buffer shows the new text.
    await page.evaluate((p) => window.__TAVRO_WORKBENCH__.openFile(p), file);
    await page.waitForFunction(
      () => document.querySelector('[data-editor-tab]:not([aria-hidden="true"]) .cm-content')?.textContent === "export const fromTerminal = 42;",
      null,
      { timeout: 15_000 },
    );
    assert.equal((await activePane(page).getAttribute("data-dirty")), "false");
    // A command's error answer is a 400 the browser logs; those are outcomes, not page faults.
    assert.deepEqual(problems.filter((p) => !/status of 400/.test(p)), []);
  });
});

describe("a language server the project brings in node_modules/.bin, in a folder the user trusted", () => {
  // The servers are not on the app's PATH: only the project has them. Untrusted, such a server
  // never runs (folder-trust.test.mjs).
  const session = useApp();
  let page;
  let project;

  before(async () => {
    const bin = installPeers("lsp");
    project = join(session.app.home, "own-server");
    writeTree(project, {
      "package.json": '{ "name": "own-server", "private": true }\n',
      "tsconfig.json": '{ "compilerOptions": { "strict": true }, "include": ["*.ts"] }\n',
      "a.ts": A_TS,
    });
    symlinkSync(join(bin, ".."), join(project, "node_modules"));
    ({ page } = await openPage(session.browser, session.app, {
      viewport: { width: 1280, height: 800 },
      ready: () => window.__TAVRO_WORKBENCH__ && window.__TAVRO_PREFS__?.store.getState().hydrated,
      timeout: 20_000,
    }));
    await page.evaluate(async (folder) => {
      await window.__TAVRO_IPC__.invoke("folder_trust_set", { folder, decision: "trusted" });
      await window.__TAVRO_PREFS__.writePref("lspActivation", { typescript: "enabled" });
      await window.__TAVRO_PREFS__.writePref("showLspStatus", true);
    }, project);
  });

  it("is found in the project's root and serves its files", async () => {
    await openFile(page, join(project, "a.ts"));
    await serverRunning(page);
    assert.equal(await firstError(page), "total");
  });
});

describe("an installed language server is offered where its language is opened", () => {
  // No language-server settings at all: the defaults a new user has.
  const session = useApp({ start: () => ({ env: { PATH: `${installPeers("lsp")}:${process.env.PATH}` } }) });
  let page;
  let home;

  before(async () => {
    home = realpathSync(session.app.home);
    writeTree(home, {
      // No project marker anywhere above it (below the home folder).
      "loose/notes.ts": A_TS,
      "cmake-proj/CMakeLists.txt": "cmake_minimum_required(VERSION 3.13)\nproject(p CXX)\nadd_executable(p src/main.cpp)\n",
      "cmake-proj/src/main.cpp": "int twice(int v) { return v * 2; }\nint main() { return twice(1) + undeclared_name; }\n",
      "scripts/tool.py": "print('hi')\n",
    });
    ({ page } = await openPage(session.browser, session.app, {
      viewport: { width: 1280, height: 800 },
      ready: () => window.__TAVRO_WORKBENCH__ && window.__TAVRO_PREFS__?.store.getState().hydrated,
      timeout: 20_000,
    }));
  });

  /** The server's start as the native side logged it: the program and the folder it runs in. */
  async function waitForSpawn(command, root) {
    const line = `cmd=${command} root=${root}\n`;
    const deadline = Date.now() + 15_000;
    while (!session.app.output().includes(line) && Date.now() < deadline) await sleep(50);
    assert.ok(session.app.output().includes(line), `no "${line.trim()}" in:\n${session.app.output()}`);
  }

  const CASES = [
    { file: "loose/notes.ts", name: "TypeScript", preset: "typescript", command: "typescript-language-server", root: "loose", error: "total", hover: ["addNumbers", /function addNumbers\(left: number, right: number\): number/] },
    { file: "cmake-proj/src/main.cpp", name: "C/C++", preset: "clangd", command: "clangd", root: "cmake-proj", error: "undeclared_name", hover: ["twice", /int twice\(int v\)/] },
  ];
  for (const c of CASES) {
    it(`offers ${c.name} for ${c.file}; one click brings diagnostics and hover, rooted at ${c.root}`, async () => {
      await openFile(page, join(home, c.file));
      const offer = page.getByRole("button", { name: `Enable ${c.name} LSP` });
      await offer.waitFor({ timeout: 20_000 });
      await offer.click();
      await serverRunning(page);
      assert.equal(await page.evaluate((id) => window.__TAVRO_PREFS__.store.getState().lspActivation[id], c.preset), "enabled");
      await waitForSpawn(c.command, join(home, c.root));
      assert.equal(await firstError(page), c.error);
      const [word, doc] = c.hover;
      const rect = await textRect(page, word);
      await page.mouse.move(rect.x + 3, rect.y + rect.height / 2);
      const hover = page.locator(".cm-tooltip-hover .documentation");
      await hover.waitFor({ timeout: 20_000 });
      assert.match(await hover.textContent(), doc);
      await page.mouse.move(5, 5);
    });
  }

  it("a dismissed offer goes and stays dismissed in the settings", async () => {
    await openFile(page, join(home, "scripts/tool.py"));
    const pill = page.locator('[data-testid="lsp-pill"][data-kind="enable"]');
    await pill.getByRole("button", { name: "Enable Python LSP" }).waitFor({ timeout: 20_000 });
    await pill.getByRole("button", { name: "Dismiss (you can re-enable from Settings)" }).click();
    await pill.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => window.__TAVRO_PREFS__.store.getState().lspActivation.pyright), "dismissed");
    // The settings file holds it, so a new start keeps it dismissed.
    const deadline = Date.now() + 10_000;
    const stored = () => JSON.parse(readFileSync(join(session.app.dataDir, "tavro-settings.json"), "utf8")).lspActivation ?? {};
    while (stored().pyright !== "dismissed" && Date.now() < deadline) await sleep(50);
    assert.deepEqual(stored(), { typescript: "enabled", clangd: "enabled", pyright: "dismissed" });
  });
});
