// Command-block terminals end to end: real bash, zsh and fish started in block mode by the native
// side, their marks cut into blocks by the page, typed into through the emulator.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { before, describe, it } from "node:test";
import { screenshot, useApp } from "../lib/harness.mjs";
import { mountTerminal, openTerminalPage, waitForLine, waitForShell } from "../lib/terminal-page.mjs";

const blocksOf = (page, leaf) => page.evaluate((id) => window.__TAVRO_TERMINAL__.blocks(id), leaf);

const readClipboard = (page) => page.evaluate(() => window.__TAVRO_IPC__.invoke("plugin:clipboard-manager|read_text", { selection: "clipboard" }));

/**
 * Waits until the pane's block view has the fields of `want` (`count` for the number of blocks);
 * a timeout shows the view and the screen.
 */
async function waitForBlocks(page, leaf, want, what, timeout = 20_000) {
  try {
    await page.waitForFunction(
      ([id, w]) => {
        const b = window.__TAVRO_TERMINAL__.blocks(id);
        if (b === null) return false;
        return Object.entries(w).every(([k, v]) => (k === "count" ? b.blocks.length === v : b[k] === v));
      },
      [leaf, want],
      { timeout, polling: 50 },
    );
  } catch (error) {
    const info = await blocksOf(page, leaf).catch(() => "(unreadable)");
    const screen = await page.evaluate((id) => window.__TAVRO_TERMINAL__.buffer(id, 40), leaf).catch(() => "");
    throw new Error(`${what}: ${JSON.stringify(info)}\n${screen}`, { cause: error });
  }
}

/** Mounts a block-mode pane running `shell` and waits for its first prompt. */
async function blockPane(page, dir, shell) {
  await page.evaluate((path) => window.__TAVRO_PREFS__.store.setState({ terminalShell: path }), shell);
  const leaf = await mountTerminal(page, dir, { blocks: true });
  await waitForShell(page, leaf, 20_000);
  await waitForBlocks(page, leaf, { mode: "prompt" }, "no prompt");
  return leaf;
}

async function typeCommand(page, leaf, text) {
  await page.locator(`[id="${leaf}"] .xterm-helper-textarea`).focus();
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
}

const COMMANDS = [
  ["echo alpha; echo beta", 0, "alpha\nbeta"],
  ["false", 1, ""],
  ["ls /no-such-dir-here", 2, null],
];

describe("command blocks over the loopback transport", () => {
  const session = useApp({ launch: "blocks" });
  let page, launch;
  before(async () => {
    launch = session.launch;
    // History the input bar suggests from, and a folder for it to complete; both before the page
    // first asks for them.
    writeFileSync(join(session.app.home, ".bash_history"), "ls\necho history-seeded-42\ngit status\n");
    mkdirSync(join(launch.dir, "completion-target"));
    ({ page } = await openTerminalPage(session));
  });

  for (const shell of ["bash", "zsh", "fish"]) {
    it(`makes a block of each ${shell} command, copies one and walks them with the keyboard`, async () => {
      const leaf = await blockPane(page, launch.dir, `/usr/bin/${shell}`);
      for (const [i, [command]] of COMMANDS.entries()) {
        await typeCommand(page, leaf, command);
        await waitForBlocks(page, leaf, { count: i + 1, mode: "prompt" }, `no block for ${command}`);
      }
      const info = await blocksOf(page, leaf);
      assert.equal(info.raw, false);
      assert.deepEqual(
        info.blocks.map((b) => b.exitCode),
        COMMANDS.map(([, code]) => code),
      );
      assert.deepEqual(
        info.blocks.map((b) => b.command),
        COMMANDS.map(([command]) => command),
      );
      assert.equal(info.blocks[0].output, "alpha\nbeta");
      assert.equal(info.blocks[1].output, "");
      assert.match(info.blocks[2].output, /no-such-dir-here/);

      // The headers carry the exit marks: a badge on the failed ones only.
      const pane = page.locator(`[data-tavro-terminal="${leaf}"]`);
      for (const [n, [, code]] of COMMANDS.entries()) {
        const header = pane.locator(`[data-block-header="b${n + 1}"]`);
        await header.waitFor({ state: "attached" });
        assert.equal(await header.getAttribute("data-exit"), String(code));
        assert.equal(await header.locator("[data-block-badge]").count(), code === 0 ? 0 : 1);
      }
      await screenshot(page, `terminal-blocks-${shell}`);

      // Copy the first block's output from its header's menu.
      await pane.locator('[data-block-copy="b1"]').click();
      await page.getByRole("menuitem", { name: "Copy output", exact: true }).click();
      await page.waitForFunction(async () => (await window.__TAVRO_IPC__.invoke("plugin:clipboard-manager|read_text", { selection: "clipboard" })) === "alpha\nbeta", null, {
        timeout: 10_000,
      });
      assert.equal(await readClipboard(page), "alpha\nbeta");

      // Ctrl+Down with nothing selected does nothing; Ctrl+Up starts at the newest block.
      await page.locator(`[id="${leaf}"] .xterm-helper-textarea`).focus();
      await page.keyboard.press("Control+ArrowDown");
      assert.equal((await blocksOf(page, leaf)).selectedId, null);
      await page.keyboard.press("Control+ArrowUp");
      await waitForBlocks(page, leaf, { selectedId: "b3" }, "Ctrl+Up");
      await page.keyboard.press("Control+ArrowUp");
      await waitForBlocks(page, leaf, { selectedId: "b2" }, "second Ctrl+Up");
      await page.keyboard.press("Control+ArrowDown");
      await waitForBlocks(page, leaf, { selectedId: "b3" }, "Ctrl+Down");
      // The keys moved the selection and reached no shell: the prompt is still clean.
      await typeCommand(page, leaf, "echo after-$(echo nav)");
      await waitForLine(page, leaf, "after-nav");

      // The toggle hands the prompt to the raw terminal and back. It acts at the prompt only
      // (a running program gets the key), so it waits for the command's block to end.
      await waitForBlocks(page, leaf, { count: COMMANDS.length + 1, mode: "prompt" }, "no block for the command after the walk");
      await page.keyboard.press("Control+Backquote");
      await waitForBlocks(page, leaf, { raw: true }, "toggle to the raw terminal");
      await page.keyboard.press("Control+Backquote");
      await waitForBlocks(page, leaf, { raw: false }, "toggle back");
      await page.evaluate((id) => window.__TAVRO_TERMINAL__.dispose(id), leaf);
    });
  }

  it("hands the keys to the terminal when the shell sends no marks", async () => {
    // sh runs no integration script: no marks, no directory reports.
    await page.evaluate(() => window.__TAVRO_PREFS__.store.setState({ terminalShell: "/bin/sh" }));
    const leaf = await mountTerminal(page, launch.dir, { blocks: true });
    await waitForBlocks(page, leaf, { raw: true }, "no fallback to the raw terminal");
    await typeCommand(page, leaf, "read answer; echo got-$answer");
    await page.keyboard.type("yes");
    await page.keyboard.press("Enter");
    await waitForLine(page, leaf, "got-yes");
    assert.deepEqual((await blocksOf(page, leaf)).blocks, []);
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.dispose(id), leaf);
  });

  it("keeps the space after keys typed while a command ran, in front of what is typed into the bar next", async () => {
    // A busy page can take the first keys while the command still runs and the rest once the
    // prompt is back: "echo " reaches the shell's line, "kept" the bar.
    const leaf = await blockPane(page, launch.dir, "/usr/bin/bash");
    await typeCommand(page, leaf, "sleep 1");
    await waitForBlocks(page, leaf, { mode: "running" }, "the command not running");
    await page.keyboard.type("echo ");
    await waitForBlocks(page, leaf, { count: 1, mode: "prompt" }, "no prompt after the command");
    const editor = `[data-tavro-shell-input="${leaf}"] .cm-content`;
    // The bar's own text, without the faded suggestion after it.
    const ownText = (selector) => {
      const copy = document.querySelector(selector)?.cloneNode(true);
      for (const ghost of copy?.querySelectorAll(".cm-placeholder, .cm-shell-ghost") ?? []) ghost.remove();
      return copy?.textContent ?? "";
    };
    await page.waitForFunction(ownText, editor, { timeout: 10_000 });
    await page.locator(editor).focus();
    await page.keyboard.type("kept");
    assert.equal(await page.evaluate(ownText, editor), "echo kept");
    await page.keyboard.press("Enter");
    await waitForBlocks(page, leaf, { count: 2, mode: "prompt" }, "no block for the command");
    const last = (await blocksOf(page, leaf)).blocks[1];
    assert.deepEqual([last.command, last.output], ["echo kept", "kept"]);
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.dispose(id), leaf);
  });

  // The bar's own text, without the faded suggestion after it.
  const barText = (page, leaf) =>
    page.evaluate((selector) => {
      const copy = document.querySelector(selector)?.cloneNode(true);
      for (const ghost of copy?.querySelectorAll(".cm-placeholder, .cm-shell-ghost") ?? []) ghost.remove();
      return copy?.textContent ?? "";
    }, `[data-tavro-shell-input="${leaf}"] .cm-content`);

  for (const shell of ["bash", "zsh", "fish"]) {
    it(`takes keys typed while a ${shell} command ran out of its block's output and into the bar`, async () => {
      const leaf = await blockPane(page, launch.dir, `/usr/bin/${shell}`);
      // The command holds until the test lets it go, so the keys surely come while it runs; its
      // output is there first, printed by a program of its own (fish keeps its own terminal modes,
      // with no echo, while it runs a builtin).
      const hold = join(launch.dir, `hold-${shell}`);
      execFileSync("mkfifo", [hold]);
      const command = `sh -c 'echo out; cat ${hold} >/dev/null'`;
      await typeCommand(page, leaf, command);
      await waitForLine(page, leaf, "out");
      await page.keyboard.type("echo");
      // The terminal echoed them under the command's output.
      await waitForLine(page, leaf, "echo");
      writeFileSync(hold, "");
      await waitForBlocks(page, leaf, { count: 1, mode: "prompt" }, "no block for the command");
      await page.waitForFunction(([id]) => document.querySelector(`[data-tavro-shell-input="${id}"] .cm-content`)?.textContent.startsWith("echo"), [leaf], { timeout: 10_000 });
      assert.equal(await barText(page, leaf), "echo");
      const block = (await blocksOf(page, leaf)).blocks[0];
      assert.deepEqual([block.command, block.output], [command, "out"]);
      await page.evaluate((id) => window.__TAVRO_TERMINAL__.dispose(id), leaf);
    });
  }

  it("suggests from the shell history and completes a path in the input bar", async () => {
    const leaf = await blockPane(page, launch.dir, "/usr/bin/bash");
    const pane = page.locator(`[data-tavro-terminal="${leaf}"]`);
    await pane.locator('[data-testid="block-input-bar"][data-state="shown"]').waitFor();
    const editor = pane.locator(`[data-tavro-shell-input="${leaf}"] .cm-content`);
    await editor.click();
    const text = () => editor.evaluate((el) => el.textContent);

    // The rest of a remembered command shows faded and Right takes it.
    await page.keyboard.type("echo hist");
    await pane.locator(".cm-shell-ghost", { hasText: "ory-seeded-42" }).waitFor({ timeout: 10_000 });
    await page.keyboard.press("ArrowRight");
    assert.equal(await text(), "echo history-seeded-42");
    await page.keyboard.press("Enter");
    await waitForBlocks(page, leaf, { count: 1, mode: "prompt" }, "no block for the suggested command");
    assert.equal((await blocksOf(page, leaf)).blocks[0].output, "history-seeded-42");

    // Tab lists the folder's entries for a path argument; a second Tab takes the one shown.
    await editor.click();
    await page.keyboard.type("ls -d complet");
    await page.keyboard.press("Tab");
    await page.locator(".cm-tooltip-autocomplete", { hasText: "completion-target" }).waitFor({ timeout: 10_000 });
    await page.keyboard.press("Tab");
    assert.match(await text(), /^ls -d completion-target\/?$/);
    await page.keyboard.press("Enter");
    await waitForBlocks(page, leaf, { count: 2, mode: "prompt" }, "no block for the completed command");
    assert.match((await blocksOf(page, leaf)).blocks[1].output, /^completion-target\/?$/);
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.dispose(id), leaf);
  });

  // Where a click on a pane at its prompt gives the input bar the keyboard: [what, the element
  // clicked, where in it].
  const CLICKS = [
    ["the screen under the prompt", (pane) => pane.locator(".xterm-screen"), { x: 450, y: 300 }],
    ["the prompt sign", (pane) => pane.getByText("❯", { exact: true }), undefined],
  ];

  it("gives the input bar the keyboard with the click itself, for keys typed right after it", async () => {
    const leaf = await blockPane(page, launch.dir, "/usr/bin/bash");
    const pane = page.locator(`[data-tavro-terminal="${leaf}"]`);
    await pane.locator('[data-testid="block-input-bar"][data-state="shown"]').waitFor();
    for (const [i, [what, target, position]] of CLICKS.entries()) {
      await page.evaluate(() => {
        // The keyboard starts outside the pane, as after typing in another view.
        const outside = document.createElement("input");
        outside.id = "outside-the-pane";
        outside.style.cssText = "position:fixed;right:0;bottom:0;z-index:20";
        document.body.appendChild(outside);
        outside.focus();
        // Where the keyboard is once the click has been dealt with, before a timer could run:
        // keys typed right after the click may come that soon.
        window.__barHadKeyboard = null;
        const record = () => (window.__barHadKeyboard = document.activeElement?.closest('[data-testid="block-input-bar"]') != null);
        window.addEventListener("click", record, { capture: true, once: true });
      });
      await target(pane).click({ position });
      assert.equal(await page.evaluate(() => window.__barHadKeyboard), true, `a click on ${what}`);
      await page.evaluate(() => document.getElementById("outside-the-pane").remove());
      await page.keyboard.type(`echo clicked-$((${i}+40))`);
      await page.keyboard.press("Enter");
      await waitForBlocks(page, leaf, { count: i + 1, mode: "prompt" }, `no block after a click on ${what}`);
      assert.equal((await blocksOf(page, leaf)).blocks[i].output, `clicked-${i + 40}`);
    }
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.dispose(id), leaf);
  });
});
