// A user's page loads none of the automation doors: over the loopback transport without the mark
// in its address, the main and the settings page start and draw with no test hook on
// the window and no file of the test runs asked for.
import assert from "node:assert/strict";
import { readdirSync } from "node:fs";
import { describe, it } from "node:test";
import { testAssetsDir, useApp, watchPage } from "../lib/harness.mjs";

const HOOKS = ["__TAVRO_IPC__", "__TAVRO_PREFS__", "__TAVRO_TERMINAL__", "__TAVRO_WORKBENCH__"];
/** A fresh page that records the scripts it asks for. */
async function plainPage(browser) {
  const page = await (await browser.newContext()).newPage();
  const problems = watchPage(page);
  const scripts = [];
  page.on("request", (r) => r.resourceType() === "script" && scripts.push(new URL(r.url()).pathname));
  return { page, problems, scripts };
}

const present = (page) => page.evaluate((names) => names.filter((n) => Object.hasOwn(window, n)), HOOKS);

describe("a page started without the automation mark", () => {
  const session = useApp({ launch: "hooks" });

  it("draws the workbench and its terminal without loading a test hook", async () => {
    const { page, problems, scripts } = await plainPage(session.browser);
    // The harness adds the mark unless told not to.
    await page.goto(session.app.page("/", { testHooks: false }));
    await page.locator('[data-testid="main-frame"]').waitFor({ timeout: 30_000 });
    await page.locator("[data-tavro-terminal] .xterm-screen").first().waitFor({ timeout: 30_000 });
    assert.deepEqual(await present(page), []);
    assert.ok(scripts.length > 0);
    assert.deepEqual(scripts.filter((s) => s.includes("/test/") || s.includes("test-hook")), [], scripts.join("\n"));
    assert.deepEqual(problems, []);
    await page.context().close();

    // The same page with the mark has its doors, all of them before it draws.
    const marked = await plainPage(session.browser);
    await marked.page.goto(session.app.page("/"));
    await marked.page.locator('[data-testid="main-frame"]').waitFor({ timeout: 30_000 });
    assert.deepEqual(await present(marked.page), HOOKS);
    assert.ok(marked.scripts.some((s) => s.startsWith("/assets/test/")), marked.scripts.join("\n"));
    await marked.page.context().close();
  });

  it("has no file of the test runs to serve: the harness brings them", async () => {
    const built = readdirSync(testAssetsDir).filter((n) => n.endsWith(".js"));
    assert.ok(built.length > 0, "the front-end build wrote the test runs' scripts");
    for (const name of built) {
      // Asked of the app itself, past the browser's routes.
      const answer = await fetch(new URL(`/assets/test/${name}`, session.app.url));
      assert.equal(answer.status, 404, name);
      await answer.arrayBuffer();
    }
  });

  it("draws the settings page without loading a test hook", async () => {
    const { page, problems, scripts } = await plainPage(session.browser);
    await page.goto(session.app.page("/settings.html", { testHooks: false }));
    await page.getByTestId("settings-window").waitFor({ timeout: 30_000 });
    assert.deepEqual(await present(page), []);
    assert.deepEqual(scripts.filter((s) => s.includes("/test/") || s.includes("test-hook")), [], scripts.join("\n"));
    assert.deepEqual(problems, []);
    await page.context().close();
  });
});
