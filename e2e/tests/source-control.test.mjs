// The source-control panel, diff tabs and history view end to end: the real page in Chromium
// against the real native process over its loopback transport, on a real repository in a temp
// folder with a local bare repository as its remote.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync, writeFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { openPage, screenshot, tempDir, useApp } from "../lib/harness.mjs";
import { commitAll, configure, git, makeRepo, writeTree } from "../lib/project.mjs";
import { checkScreenshot } from "../lib/real-window.mjs";
import { firstTabShell, typeLine, waitForLine } from "../lib/terminal-page.mjs";

const lines = (n, change = {}) => `${Array.from({ length: n }, (_, i) => change[i] ?? `line ${i}`).join("\n")}\n`;
const CRLF_BASE = "top\r\nshared\r\nbottom\r\n";

/** A repository with one pushed commit, and a second clone of the same remote ("elsewhere"). */
function makeRepos(root) {
  const remote = join(root, "remote.git");
  const work = join(root, "work");
  const other = join(root, "other");
  git(root, "init", "-q", "--bare", "-b", "main", remote);
  makeRepo(work, {
    files: { "a.txt": lines(40), "b.txt": "bee\n", "c.txt": CRLF_BASE },
    message: "First commit",
    config: { "core.autocrlf": "false" },
  });
  git(work, "remote", "add", "origin", remote);
  git(work, "push", "-q", "-u", "origin", "main");
  git(root, "clone", "-q", remote, other);
  configure(other, { "user.name": "Bo Other", "user.email": "bo@example.com", "core.autocrlf": "false" });
  return { remote, work, other };
}

const panel = '[data-testid="scm-panel"]';
const row = (path) => `[data-testid="scm-file-row"][data-path="${path}"]`;

async function rowPaths(page) {
  return page.$$eval('[data-testid="scm-file-row"]', (els) => els.map((e) => e.getAttribute("data-path")));
}

/** Refreshes the panel and waits until its rows are these paths. */
async function refreshUntil(page, paths) {
  await page.click('[data-testid="scm-refresh"]');
  await page.waitForFunction(
    (want) => JSON.stringify([...document.querySelectorAll('[data-testid="scm-file-row"]')].map((e) => e.getAttribute("data-path"))) === JSON.stringify(want),
    paths,
    { timeout: 15_000 },
  );
}

async function waitFor(what, fn, timeout = 15_000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

describe("source control", () => {
  const tmp = tempDir("scm");
  let repos;
  let page;
  let problems;
  const session = useApp({
    start: () => {
      repos = makeRepos(tmp.dir);
      writeTree(repos.work, { "a.txt": lines(40, { 20: "line twenty, changed" }), "new.txt": "a new file\n" });
      return { args: [repos.work] };
    },
  });

  before(async () => {
    ({ page, problems } = await openPage(session.browser, session.app, { viewport: { width: 1280, height: 800 } }));
    await page.click('[data-testid="sidebar-switch-source-control"]');
    await page.waitForSelector(`${panel}[data-state="ready"]`, { timeout: 20_000 });
  });

  after(() => tmp.remove());

  it("lists the changes, shows a diff tab, stages, commits and shows the commit in the history", async () => {
    assert.deepEqual(await rowPaths(page), ["a.txt", "new.txt"]);
    assert.equal(await page.textContent('[data-testid="sidebar-switch-source-control"]'), "Changes2");
    await screenshot(page, "source-control-panel");

    await page.click(row("a.txt"));
    await page.waitForSelector('[data-testid="diff-merge"]', { timeout: 15_000 });
    assert.equal(await page.textContent('[data-testid="diff-chip"]'), "-");
    const shown = await page.textContent('[data-testid="diff-merge"]');
    assert.match(shown, /line twenty, changed/);
    assert.match(shown, /line 20/);
    await screenshot(page, "source-control-diff");

    await page.click(`${row("a.txt")} [data-testid="scm-check"]`);
    await waitFor("a.txt staged", () => git(repos.work, "status", "--porcelain").includes("M  a.txt"));
    await page.waitForSelector(`${row("a.txt")} [data-testid="scm-check"][aria-checked="true"]`);
    // The open diff follows the file to its staged side.
    assert.equal(await page.getAttribute(row("a.txt"), "aria-selected"), "true");

    await page.fill('[data-testid="scm-message"]', "Change line twenty");
    await page.waitForSelector('[data-testid="scm-primary"][data-action="commit"]:not([disabled])');
    await page.click('[data-testid="scm-primary"]');
    await page.waitForSelector('[data-testid="scm-feedback"][data-kind="message"]', { timeout: 15_000 });
    assert.match(await page.textContent('[data-testid="scm-feedback"]'), /^Committed [0-9a-f]{7} Change line twenty$/);
    assert.equal(git(repos.work, "log", "-1", "--format=%s").trim(), "Change line twenty");
    assert.equal(await page.inputValue('[data-testid="scm-message"]'), "");
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="scm-file-row"]').length === 1);

    await page.click('[data-testid="scm-commit-graph"]');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="history-row"]').length === 2, null, { timeout: 15_000 });
    const subjects = await page.$$eval('[data-testid="history-row"]', (els) => els.map((e) => e.textContent));
    assert.match(subjects[0], /Change line twenty/);
    assert.match(subjects[1], /First commit/);
    await page.waitForSelector("text=End of history");
    await screenshot(page, "source-control-history");

    // A commit's files open in a commit-file tab.
    await page.click('[data-testid="history-row"] >> nth=0');
    await page.click('[data-testid="history-file"][data-path="a.txt"]');
    await page.waitForSelector('[data-testid="diff-merge"]', { timeout: 15_000 });
    const chip = await page.textContent('[data-testid="diff-chip"]');
    assert.equal(chip, git(repos.work, "rev-parse", "--short=7", "HEAD").trim());
  });

  it("pushes the commit to the remote from the primary button", async () => {
    await page.waitForSelector('[data-testid="scm-primary"][data-action="push"]:not([disabled])', { timeout: 15_000 });
    await page.click('[data-testid="scm-primary"]');
    await waitFor("the push", () => git(repos.remote, "log", "-1", "--format=%s", "main").trim() === "Change line twenty", 30_000);
    await page.waitForSelector('[data-testid="scm-feedback"][data-kind="message"]:has-text("origin/main")', { timeout: 15_000 });
    await page.waitForSelector('[data-testid="scm-primary"]:not([data-action="push"])');
  });

  it("discards a change after confirmation and the file is restored", async () => {
    writeFileSync(join(repos.work, "b.txt"), "changed bee\n");
    await refreshUntil(page, ["b.txt", "new.txt"]);
    await page.hover(row("b.txt"));
    await page.click(`${row("b.txt")} [data-testid="scm-discard"]`);
    await page.waitForSelector('[data-testid="scm-discard-dialog"]');
    assert.match(await page.textContent('[data-testid="scm-discard-dialog"]'), /Discard changes in "b\.txt"\? This cannot be undone\./);
    await page.click('[data-testid="scm-discard-confirm"]');
    await page.waitForFunction(() => !document.querySelector('[data-testid="scm-file-row"][data-path="b.txt"]'));
    await waitFor("b.txt restored", () => readFileSync(join(repos.work, "b.txt"), "utf8") === "bee\n");
  });

  it("sets changes aside in a stash and brings them back", async () => {
    await page.click('[data-testid="scm-stash-push"]');
    await page.waitForSelector('[data-testid="scm-clean"]', { timeout: 15_000 });
    assert.equal(existsSync(join(repos.work, "new.txt")), false);
    assert.equal(git(repos.work, "stash", "list").trim().split("\n").length, 1);
    await page.click('[data-testid="scm-stash-pop"]');
    await page.waitForSelector(row("new.txt"), { timeout: 15_000 });
    assert.equal(readFileSync(join(repos.work, "new.txt"), "utf8"), "a new file\n");
    // The file is back (and its row shown by the watcher) before git drops the stash entry.
    await waitFor("the stash dropped", () => git(repos.work, "stash", "list").trim() === "");
  });

  it("switches branches from the branch menu, a remote branch by its name without the remote", async () => {
    git(repos.other, "pull", "-q");
    git(repos.other, "checkout", "-q", "-b", "feat/deep/x");
    git(repos.other, "push", "-q", "origin", "feat/deep/x");
    git(repos.other, "checkout", "-q", "main");
    git(repos.work, "fetch", "-q");
    git(repos.work, "branch", "topic");
    const head = () => git(repos.work, "rev-parse", "--abbrev-ref", "HEAD").trim();
    const item = (name) => `[data-testid="scm-branch-menu"] [data-testid="scm-branch-item"]:has-text("${name}")`;

    await page.click('[data-testid="scm-branch"]');
    await page.waitForSelector(item("topic"), { timeout: 15_000 });
    await page.click(item("topic"));
    await waitFor("topic checked out", () => head() === "topic");
    await page.waitForSelector('[data-testid="scm-branch"]:has-text("topic")', { timeout: 15_000 });

    await page.click('[data-testid="scm-branch"]');
    await page.click('[data-testid="scm-branch-menu"] [role="tab"]:has-text("Remote")');
    await page.click(item("feat/deep/x"));
    await waitFor("feat/deep/x checked out", () => head() === "feat/deep/x");
    assert.equal(git(repos.work, "rev-parse", "--abbrev-ref", "feat/deep/x@{upstream}").trim(), "origin/feat/deep/x");

    await page.click('[data-testid="scm-branch"]:has-text("feat/deep/x")');
    await page.fill('[data-testid="scm-branch-menu"] input', "mai");
    await page.click(item("main"));
    await waitFor("main checked out", () => head() === "main");
    await page.waitForSelector('[data-testid="scm-branch"]:has-text("main")', { timeout: 15_000 });
  });

  it("resolves a conflict of a CRLF file in the resolver and keeps its line endings", async () => {
    git(repos.other, "pull", "-q");
    writeFileSync(join(repos.other, "c.txt"), "top\r\ntheirs\r\nbottom\r\n");
    git(repos.other, "commit", "-q", "-am", "Theirs");
    git(repos.other, "push", "-q");
    writeFileSync(join(repos.work, "c.txt"), "top\r\nmine\r\nbottom\r\n");
    git(repos.work, "commit", "-q", "-m", "Mine", "--", "c.txt");
    git(repos.work, "fetch", "-q");
    assert.throws(() => git(repos.work, "merge", "-q", "origin/main"));
    assert.match(readFileSync(join(repos.work, "c.txt"), "utf8"), /^top\r\n<<<<<<< HEAD\r\nmine\r\n=======\r\ntheirs\r\n>>>>>>> origin\/main\r\n/);

    await refreshUntil(page, ["c.txt", "new.txt"]);
    await page.click(row("c.txt"));
    await page.waitForSelector('[data-testid="conflict-resolver"]', { timeout: 15_000 });
    // The sides are the current branch and the remote-tracking branch merged into it.
    await page.waitForSelector('[data-testid="conflict-theirs-name"]:text-is("origin/main")', { timeout: 15_000 });
    assert.equal(await page.textContent('[data-testid="conflict-ours-name"]'), "main");
    const resolver = await page.textContent('[data-testid="conflict-resolver"]');
    assert.match(resolver, /Your version.*mine/s);
    assert.match(resolver, /Incoming.*theirs/s);
    await page.click('[data-testid="conflict-resolver"] button:has-text("Keep both")');
    await page.waitForSelector('[data-testid="conflict-resolver"][data-phase="resolved"]', { timeout: 15_000 });
    assert.equal(await page.textContent('[data-testid="conflict-status"]'), "Resolved. Save to keep it.");
    assert.equal(readFileSync(join(repos.work, "c.txt"), "utf8"), "top\r\nmine\r\ntheirs\r\nbottom\r\n");
    assert.equal(git(repos.work, "diff", "--name-only", "--diff-filter=U").trim(), "");
    assert.match(git(repos.work, "status", "--porcelain"), /^M {2}c\.txt$/m);
    assert.deepEqual(problems, []);
  });
});

// A merge in a repository with no remote that stops on conflicts: the panel lists them as
// conflicts and says which branch is being merged into which, the resolver names both sides, and
// the merge is finished or given up from the panel.
describe("a merge stopped by conflicts", () => {
  const tmp = tempDir("scm-merge");
  const work = join(tmp.dir, "work");
  let page;
  let problems;
  const story = (middle) => `Once upon a time\n${middle}\nThe end\n`;

  /** Branch `name` rewrites the story and deletes the notes; main rewrites both. */
  function conflictingBranch(name, theirs, ours) {
    git(work, "checkout", "-q", "-b", name);
    writeTree(work, { "story.txt": story(theirs) });
    git(work, "rm", "-q", "notes.txt");
    commitAll(work, `Rewrite the story on ${name}`);
    git(work, "checkout", "-q", "main");
    writeTree(work, { "story.txt": story(ours), "notes.txt": `notes about ${ours}\n` });
    commitAll(work, `Rewrite the story on main: ${ours}`);
    assert.throws(() => git(work, "merge", "-q", name));
  }

  const session = useApp({
    start: () => {
      makeRepo(work, { files: { "story.txt": story("a dragon slept"), "notes.txt": "notes\n" }, message: "First draft" });
      conflictingBranch("feature", "a dragon woke", "a knight slept");
      return { args: [work] };
    },
  });

  before(async () => {
    ({ page, problems } = await openPage(session.browser, session.app, { viewport: { width: 1280, height: 800 } }));
    await page.click('[data-testid="sidebar-switch-source-control"]');
    await page.waitForSelector(`${panel}[data-state="ready"]`, { timeout: 20_000 });
  });

  after(() => tmp.remove());

  it("lists the conflicts as conflicts, names the merge and both sides, and continues it once resolved", async () => {
    await page.waitForSelector('[data-testid="scm-merge-title"]', { timeout: 15_000 });
    assert.equal(await page.textContent('[data-testid="scm-merge-title"]'), "Merging feature into main");
    assert.match(await page.textContent('[data-testid="scm-merge"]'), /2 files have conflicts/);
    assert.equal(await page.isDisabled('[data-testid="scm-merge-continue"]'), true);
    assert.deepEqual(await rowPaths(page), ["notes.txt", "story.txt"]);
    const rows = await page.$$eval('[data-testid="scm-file-row"]', (els) =>
      els.map((e) => [e.querySelector('[data-testid="scm-badge"]').textContent, e.getAttribute("title")]),
    );
    assert.deepEqual(rows, [
      ["Conflict", "Conflict: you changed it, the incoming side deleted it"],
      ["Conflict", "Conflict: changed on both sides"],
    ]);
    assert.equal(await page.textContent('[data-testid="scm-staged-count"]'), "Pick files to save");

    await page.click(row("story.txt"));
    await page.waitForSelector('[data-testid="conflict-resolver"]', { timeout: 15_000 });
    await page.waitForSelector('[data-testid="conflict-theirs-name"]:text-is("feature")', { timeout: 15_000 });
    assert.equal(await page.textContent('[data-testid="conflict-ours-name"]'), "main");
    const resolver = await page.textContent('[data-testid="conflict-resolver"]');
    assert.match(resolver, /Your version.*a knight slept.*Incoming.*a dragon woke/s);
    assert.doesNotMatch(resolver, /GitHub/);
    checkScreenshot(await screenshot(page, "source-control-conflict"), { minWidth: 1280, minHeight: 800, moreColoursThan: 16 });

    await page.click('[data-testid="conflict-resolver"] button:has-text("Keep both")');
    await page.waitForSelector('[data-testid="conflict-resolver"][data-phase="resolved"]', { timeout: 15_000 });
    // The notes stay as main has them: ticking a conflict marks it resolved.
    await page.click(`${row("notes.txt")} [data-testid="scm-check"]`);
    await page.waitForSelector('[data-testid="scm-merge"][data-conflicts="0"]', { timeout: 15_000 });
    assert.match(await page.textContent('[data-testid="scm-merge"]'), /All conflicts resolved/);

    await page.click('[data-testid="scm-merge-continue"]:not([disabled])');
    await page.waitForSelector('[data-testid="scm-feedback"][data-kind="message"]', { timeout: 15_000 });
    assert.match(await page.textContent('[data-testid="scm-feedback"]'), /^Committed [0-9a-f]{7} Merge branch 'feature'$/);
    await page.waitForSelector('[data-testid="scm-merge"]', { state: "detached", timeout: 15_000 });
    assert.equal(git(work, "log", "-1", "--format=%P").trim().split(" ").length, 2);
    assert.equal(readFileSync(join(work, "story.txt"), "utf8"), story("a knight slept\na dragon woke"));
    assert.equal(readFileSync(join(work, "notes.txt"), "utf8"), "notes about a knight slept\n");
    assert.equal(git(work, "status", "--porcelain"), "");
  });

  it("gives a merge up after asking, and the files are as before it", async () => {
    conflictingBranch("sequel", "a dragon left", "a knight left");
    await page.click('[data-testid="scm-refresh"]');
    await page.waitForSelector('[data-testid="scm-merge-title"]:text-is("Merging sequel into main")', { timeout: 15_000 });
    await page.click('[data-testid="scm-merge-abort"]');
    await page.waitForSelector('[data-testid="scm-merge-abort-dialog"]');
    assert.match(await page.textContent('[data-testid="scm-merge-abort-dialog"]'), /before you merged sequel/);
    await page.click('[data-testid="scm-merge-abort-confirm"]');
    await page.waitForSelector('[data-testid="scm-clean"]', { timeout: 15_000 });
    assert.equal(await page.$('[data-testid="scm-merge"]'), null);
    assert.equal(readFileSync(join(work, "story.txt"), "utf8"), story("a knight left"));
    assert.equal(existsSync(join(work, ".git", "MERGE_HEAD")), false);
    assert.deepEqual(problems, []);
  });
});

// The panel follows git wherever it runs: no refresh button, no click on the panel, no focus
// change of the window.
describe("source control follows git used elsewhere", () => {
  const tmp = tempDir("scm-follow");
  const work = join(tmp.dir, "work");
  let page;
  let problems;
  const session = useApp({
    start: () => {
      makeRepo(work, { files: { "a.txt": "a\n", "src/deep/keep.txt": "k\n" }, message: "First commit" });
      writeFileSync(join(work, "a.txt"), "a changed\n");
      return { args: [work] };
    },
  });

  before(async () => {
    ({ page, problems } = await openPage(session.browser, session.app, { viewport: { width: 1280, height: 800 } }));
    await page.click('[data-testid="sidebar-switch-source-control"]');
    await page.waitForSelector(`${panel}[data-state="ready"]`, { timeout: 20_000 });
    assert.deepEqual(await rowPaths(page), ["a.txt"]);
  });

  after(() => tmp.remove());

  const rowsAre = (paths, timeout = 15_000) =>
    page.waitForFunction(
      (want) => JSON.stringify([...document.querySelectorAll('[data-testid="scm-file-row"]')].map((e) => e.getAttribute("data-path"))) === JSON.stringify(want),
      paths,
      { timeout },
    );

  it("after git add and git commit in a Tavro terminal the panel no longer lists the files", async () => {
    const leaf = await firstTabShell(page);
    await typeLine(page, leaf, "printf 'made in a terminal\\n' > new.txt && echo made-$((40+2))");
    await waitForLine(page, leaf, "made-42");
    await rowsAre(["a.txt", "new.txt"]);

    await typeLine(page, leaf, "git add a.txt new.txt && git commit -q -m 'From the terminal' && echo committed-$((40+2))");
    await waitForLine(page, leaf, "committed-42");
    assert.equal(git(work, "log", "-1", "--format=%s").trim(), "From the terminal");
    await page.waitForSelector('[data-testid="scm-clean"]', { timeout: 15_000 });
    assert.deepEqual(await rowPaths(page), []);
  });

  it("follows the index and HEAD when git runs outside Tavro", async () => {
    // Another program moves HEAD back: the two files are staged again.
    git(work, "reset", "-q", "--soft", "HEAD~1");
    await rowsAre(["a.txt", "new.txt"]);
    assert.equal(await page.getAttribute(`${row("new.txt")} [data-testid="scm-check"]`, "aria-checked"), "true");
    // ...and unstages one of them: only the index changes.
    git(work, "reset", "-q", "--", "new.txt");
    await page.waitForSelector(`${row("new.txt")} [data-testid="scm-check"][aria-checked="false"]`, { timeout: 15_000 });
    assert.deepEqual(problems, []);
  });

  it("follows files a program that keeps running writes in folders nobody shows", async () => {
    // An agent at work: no command ends, nothing of git moves, and the folders are not open in
    // the explorer.
    const agent = spawn("sh", ["-c", "printf 'x\\n' > src/deep/made.txt && mkdir -p gen/out && printf 'y\\n' > gen/out/report.txt && exec sleep 60"], {
      cwd: work,
      stdio: "ignore",
    });
    try {
      await page.waitForSelector(row("src/deep/made.txt"), { timeout: 15_000 });
      await page.waitForSelector(row("gen/out/report.txt"), { timeout: 15_000 });
      assert.equal(agent.exitCode, null, "the program still runs");
    } finally {
      agent.kill();
    }
    assert.deepEqual(problems, []);
  });
});
