// The getting-started checklist end to end: a new user's first start shows the modal card; the
// backup step ticks once the project's branch has an upstream (pushed with real git to a local
// bare remote) and stays ticked after a restart; dismissing the pill removes it for good.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, describe, it } from "node:test";
import { launchBrowser, openPage, screenshot, startApp, tempDir } from "../lib/harness.mjs";
import { git, makeRepo } from "../lib/project.mjs";

const settingsOf = (app) => JSON.parse(readFileSync(join(app.dataDir, "tavro-settings.json"), "utf8"));
const spacesOf = (app) => JSON.parse(readFileSync(join(app.dataDir, "tavro-spaces.json"), "utf8"));

const checklist = '[data-testid="onboarding"]';
const stepState = (page, n) => page.locator(`[data-onboarding-step="${n}"]`).getAttribute("data-state");

describe("getting-started checklist", () => {
  const work = tempDir("onboarding");
  const root = tempDir("onboarding-project");
  const project = join(root.dir, "work");
  const remote = join(root.dir, "remote.git");
  let app = null;
  let browser = null;

  after(async () => {
    await browser?.close();
    await app?.stop();
    work.remove();
    root.remove();
  });

  const open = async () => {
    const opened = await openPage(browser, app, { viewport: { width: 1280, height: 800 }, ready: () => document.querySelector('[data-testid="main-frame"]') !== null });
    return opened;
  };

  it("ticks the backup step once pushed, keeps it after a restart, and goes when dismissed", async () => {
    git(root.dir, "init", "-q", "--bare", "-b", "main", remote);
    makeRepo(project, { files: { "readme.md": "# demo\n" }, message: "First commit" });
    git(project, "remote", "add", "origin", remote);

    app = await startApp({ workDir: work.dir, args: [project], onboarding: true });
    browser = await launchBrowser();
    let { page, problems } = await open();

    // Nothing done: the modal card, and the first showing is remembered.
    await page.locator(`${checklist}[data-look="modal"]`).waitFor({ timeout: 20_000 });
    assert.equal(await page.getByRole("dialog", { name: "Welcome to Tavro" }).count(), 1);
    assert.deepEqual([await stepState(page, 1), await stepState(page, 2), await stepState(page, 3)], ["pending", "pending", "pending"]);
    await waitFor("onboardingSeen on disk", () => settingsOf(app).onboardingSeen === true);

    // Skipped, it becomes the pill; its third step opens the source-control view.
    await page.getByRole("button", { name: "Skip for now" }).last().click();
    await page.locator(`${checklist}[data-look="pill"]`).waitFor();
    assert.equal(await page.getByTestId("onboarding-progress").textContent(), "0/3");
    // The pill sits in the status bar: a full-screen program's last line stays uncovered.
    const pill = await page.locator(checklist).boundingBox();
    const workspace = await page.getByTestId("workspace-body").boundingBox();
    const bar = await page.getByTestId("status-bar").boundingBox();
    assert.ok(pill.y >= workspace.y + workspace.height, `the pill (${JSON.stringify(pill)}) covers the workspace (${JSON.stringify(workspace)})`);
    assert.ok(pill.y >= bar.y && pill.y + pill.height <= bar.y + bar.height, `the pill lies outside the status bar (${JSON.stringify(bar)})`);
    await page.getByTestId("onboarding-pill").click();
    await page.getByRole("button", { name: /Keep your work safe/ }).click();
    await page.locator('[data-testid="scm-panel"]').waitFor({ timeout: 20_000 });

    // The backup itself, as the user would run it; the panel's refresh picks up the upstream.
    git(project, "push", "-q", "-u", "origin", "main");
    await page.click('[data-testid="scm-refresh"]');
    await page.waitForFunction(() => document.querySelector('[data-testid="onboarding-progress"]')?.textContent === "1/3", null, { timeout: 20_000 });
    await page.getByTestId("onboarding-pill").click();
    assert.equal(await stepState(page, 3), "done");
    assert.equal(await stepState(page, 1), "pending");
    await screenshot(page, "onboarding-pill");
    assert.deepEqual(problems.filter((p) => p.startsWith("pageerror")), []);
    // The layout is saved a few seconds after its last change (a closing window saves at once; a
    // stopped one does not): the restart restores the project's terminal from it.
    await waitFor("the layout on disk", () => JSON.stringify(spacesOf(app)["state:default"]?.tabs ?? null).includes(JSON.stringify(project)));
    await page.context().close();

    // A restart: the pill with the step still done, no modal card.
    await app.stop();
    app = await startApp({ workDir: work.dir, args: [project], onboarding: true });
    ({ page, problems } = await open());
    await page.locator(`${checklist}[data-look="pill"]`).waitFor({ timeout: 20_000 });
    assert.equal(await page.getByTestId("onboarding-progress").textContent(), "1/3");
    await page.getByTestId("onboarding-pill").click();
    assert.equal(await stepState(page, 3), "done");

    // Dismissed from the pill: gone, and still gone after another restart.
    await page.getByRole("button", { name: "Dismiss" }).click();
    await page.locator(checklist).waitFor({ state: "detached" });
    await waitFor("onboardingDismissed on disk", () => settingsOf(app).onboardingDismissed === true);
    await page.context().close();
    await app.stop();
    app = await startApp({ workDir: work.dir, args: [project], onboarding: true });
    ({ page } = await open());
    // Everything the checklist waits for has answered, and then some: it stays away.
    await page.waitForFunction(() => window.__TAVRO_PREFS__?.store.getState().hydrated, null, { timeout: 20_000 });
    await page.locator('[data-testid="ai-availability"]:not([data-state="loading"])').waitFor({ state: "attached", timeout: 20_000 });
    await page.waitForTimeout(1000);
    assert.equal(await page.locator(checklist).count(), 0);
  });
});

async function waitFor(what, fn, timeout = 15_000) {
  const end = Date.now() + timeout;
  for (;;) {
    let ok = false;
    try {
      ok = fn();
    } catch {
      ok = false;
    }
    if (ok) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}
