// The editor's saves against another program's writes, end to end: the real page over the
// loopback transport, the real native save, a file another process rewrites. A key typed soon
// after the other write (before the watcher's report, which comes about a second later) must
// never make the editor's save replace that write: the other text stays on disk and the
// "changed on disk" bar asks.
import assert from "node:assert/strict";
import { existsSync, readFileSync, unlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { before, describe, it } from "node:test";
import { openPage, useApp } from "../lib/harness.mjs";

const ORIGINAL = "export const version = 1;\n";
const THEIRS = "export const version = 2; // written by another program\n";

const shownPane = (page, path) => page.locator(`[data-editor-tab]:not([aria-hidden="true"]) [data-editor-pane="${path}"]`);

describe("saving an open file that another program has just rewritten", () => {
  const session = useApp({ launch: "editor-save" });
  let page;
  let problems;

  before(async () => {
    ({ page, problems } = await openPage(session.browser, session.app, {
      viewport: { width: 1280, height: 800 },
      ready: () => window.__TAVRO_WORKBENCH__ && window.__TAVRO_PREFS__?.store.getState().hydrated,
    }));
    await page.evaluate(async () => {
      window.__changed = [];
      await window.__TAVRO_IPC__.listen("fs:changed", ({ payload }) => window.__changed.push(...payload.paths));
    });
  });

  /**
   * Opens a fresh file in the editor with the cursor at its end, once the watcher has reported
   * its creation: a report of it arriving within the race below would hand the other program's
   * text to the clean editor before the key, and there would be nothing left to race.
   */
  async function open(name) {
    const path = join(session.launch.dir, name);
    writeFileSync(path, ORIGINAL);
    await page
      .waitForFunction((p) => window.__changed.includes(p), path, { timeout: 3_000 })
      .catch(() => {}); // a folder nobody watches reports nothing
    await page.evaluate((p) => window.__TAVRO_WORKBENCH__.openFile(p), path);
    const content = shownPane(page, path).locator(".cm-content");
    await page.locator(`[data-editor-pane="${path}"][data-state="ready"] .cm-content`).waitFor({ timeout: 15_000 });
    await content.click();
    await page.keyboard.press("Control+End");
    return path;
  }

  /** The other program writes; `after` ms later the user types one key (and saves, without auto-save). */
  async function race(path, after, save) {
    writeFileSync(path, THEIRS);
    await sleep(after);
    await page.keyboard.type("x");
    if (save) await page.keyboard.press("Control+s");
    // The bar shows well before the watcher's report would have come.
    await shownPane(page, path).getByTestId("changed-on-disk").waitFor({ timeout: 5_000 });
    assert.equal(readFileSync(path, "utf8"), THEIRS);
    assert.equal(await shownPane(page, path).getAttribute("data-dirty"), "true");
  }

  for (const after of [150, 350]) {
    it(`with auto-save after 300 ms: a key ${after} ms after the other write keeps that write and asks`, async () => {
      await page.evaluate(async () => {
        await window.__TAVRO_PREFS__.writePref("editorAutoSave", true);
        await window.__TAVRO_PREFS__.writePref("editorAutoSaveDelay", 300);
      });
      const path = await open(`auto-${after}.ts`);
      await race(path, after, false);
      // Long after the auto-save's moment and the watcher's report: still the other text.
      await sleep(1500);
      assert.equal(readFileSync(path, "utf8"), THEIRS);
    });
  }

  it("with Ctrl+S and no auto-save: a save 300 ms after the other write keeps that write and asks", async () => {
    await page.evaluate(() => window.__TAVRO_PREFS__.writePref("editorAutoSave", false));
    const path = await open("explicit.ts");
    await race(path, 300, true);
  });

  for (const [what, change] of [
    ["another program's write", (path) => writeFileSync(path, THEIRS)],
    ["a file deleted meanwhile", (path) => unlinkSync(path)],
  ]) {
    it(`Ctrl+S while the bar asks is the user's answer: their text goes over ${what}`, async () => {
      await page.evaluate(() => window.__TAVRO_PREFS__.writePref("editorAutoSave", false));
      const path = await open(`answer-${what.split(" ").at(-1)}.ts`);
      await page.keyboard.type("x");
      change(path);
      const pane = shownPane(page, path);
      const bar = pane.getByTestId("changed-on-disk");
      const mine = () => existsSync(path) && readFileSync(path, "utf8") === `${ORIGINAL}x`;
      // Refused, the save brings the bar up (unless the watcher's report already did).
      await page.keyboard.press("Control+s");
      await bar.waitFor({ timeout: 10_000 }).catch(() => {});
      await page.keyboard.press("Control+s");
      const deadline = Date.now() + 10_000;
      while (!mine() && Date.now() < deadline) await sleep(50);
      assert.equal(existsSync(path) ? readFileSync(path, "utf8") : "(deleted)", `${ORIGINAL}x`);
      await bar.waitFor({ state: "hidden" });
      assert.equal(await pane.getAttribute("data-dirty"), "false");
    });
  }

  it("keeping the user's text over the other write saves it on the next Ctrl+S", async () => {
    await page.evaluate(() => window.__TAVRO_PREFS__.writePref("editorAutoSave", false));
    const path = await open("keep.ts");
    await race(path, 100, true);
    const bar = shownPane(page, path).getByTestId("changed-on-disk");
    await bar.getByRole("button").nth(1).click();
    await bar.waitFor({ state: "hidden" });
    await shownPane(page, path).locator(".cm-content").click();
    await page.keyboard.press("Control+s");
    const deadline = Date.now() + 10_000;
    while (readFileSync(path, "utf8") !== `${ORIGINAL}x` && Date.now() < deadline) await sleep(50);
    assert.equal(readFileSync(path, "utf8"), `${ORIGINAL}x`);
    // A refused save is a 400 the browser logs: an outcome, not a page fault.
    assert.deepEqual(problems.filter((p) => !/status of 400/.test(p)), []);
  });
});
