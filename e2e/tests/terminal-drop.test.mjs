// Files dropped from the desktop, in Chromium over the loopback transport: the window shell's
// drag events are broadcast from the page itself, as the native side sends them. A file dropped
// on a terminal pane lands on its input line as a quoted path that the shell reads back whole;
// a drop on the explorer still copies the file there and pastes nothing.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { openPage, screenshot, tempDir, useApp } from "../lib/harness.mjs";
import { writeTree } from "../lib/project.mjs";
import { firstTabShell, typeLine, waitForLine } from "../lib/terminal-page.mjs";

const OVERLAY = '[data-testid="terminal-drop-overlay"]';

describe("files dropped from the desktop", () => {
  const work = tempDir("drop");
  const project = join(work.dir, "project");
  const outside = join(work.dir, "desktop");
  const file = join(outside, "it's my file.txt");
  const session = useApp({
    start: () => {
      writeTree(project, { "src/main.ts": "export {};\n", "README.md": "# Demo\n" });
      writeTree(outside, { "it's my file.txt": "dropped\n" });
      // The emulator's own drop: the plain terminal view.
      return { args: [project], settings: { terminalEnhanced: false } };
    },
  });
  let page;
  let problems;
  let leaf;

  before(async () => {
    ({ page, problems } = await openPage(session.browser, session.app, {
      viewport: { width: 1280, height: 800 },
      ready: () => window.__TAVRO_TERMINAL__ !== undefined,
    }));
    await page.waitForSelector(`[data-testid="explorer-panel"][data-root="${project}"][data-state="loaded"]`, { timeout: 30_000 });
    leaf = await firstTabShell(page);
  });

  after(() => work.remove());

  const centre = async (selector) => {
    const box = await page.locator(selector).boundingBox();
    return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
  };
  const send = (event, payload) => page.evaluate(([e, p]) => window.__TAVRO_IPC__.emit(e, p), [event, payload]);

  it("pastes a dropped file's quoted path into the pane under the pointer", async () => {
    const pane = `[data-pane-leaf="${leaf}"]`;
    const srcRow = `[data-testid="explorer-row"][data-row-path="${project}/src"]`;
    await page.locator(`[data-tavro-terminal="${leaf}"]`).click();
    await page.keyboard.type("printf '<%s>\\n' ");

    await send("tavro://drag-enter", { paths: [file], position: await centre(pane) });
    await page.waitForSelector(`${pane} ${OVERLAY}`);
    assert.equal(await page.locator(OVERLAY).textContent(), "Drop file path here");
    await screenshot(page, "terminal-drop-overlay");
    await send("tavro://drag-over", { position: await centre(srcRow) });
    await page.waitForSelector(OVERLAY, { state: "detached" });
    await send("tavro://drag-over", { position: await centre(pane) });
    await page.waitForSelector(`${pane} ${OVERLAY}`);

    await send("tavro://drag-drop", { paths: [file], position: await centre(pane) });
    await page.waitForSelector(OVERLAY, { state: "detached" });
    await page.waitForFunction(
      ([id, want]) => window.__TAVRO_TERMINAL__.buffer(id, 50).includes(want),
      [leaf, "'\\''s my file.txt'"],
      { timeout: 10_000, polling: 50 },
    );
    await page.keyboard.press("Enter");
    await waitForLine(page, leaf, `<${file}>`);
  });

  it("leaves a drop on the explorer to the explorer", async () => {
    const readmeRow = `[data-testid="explorer-row"][data-row-path="${project}/README.md"]`;
    const copied = join(project, "it's my file.txt");
    await send("tavro://drag-drop", { paths: [file], position: await centre(readmeRow) });
    await page.waitForSelector(`[data-testid="explorer-row"][data-row-path="${copied}"]`, { timeout: 15_000 });
    assert.ok(existsSync(copied));
    // The drop reached every listener before the copy ended: a path pasted now would stand in
    // front of this command and keep it from printing its mark.
    await typeLine(page, leaf, "echo drop-mark");
    await waitForLine(page, leaf, "drop-mark");
    assert.deepEqual(problems, []);
  });
});
