// Bad input, family by family, over the loopback transport of the real process: special files
// where a regular one is due, a sparse file, a pattern past the limit, unknown ids, sizes of no
// cells, values far too long for a log line. Each row answers the error it names (or the value
// the command's own rules give) and leaves what it names as it was. Then the app is stopped with
// SIGTERM while a heavy search runs, and must be gone within two seconds.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { closeSync, lstatSync, mkdirSync, openSync, readdirSync, readFileSync, readSync, statSync, writeFileSync, writeSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { CHANNEL, installChannelFiller, launchBrowser, openPage, startApp, tempDir } from "../lib/harness.mjs";

const top = tempDir("bad-input");
const ws = join(top.dir, "ws");
const GiB = 1024 ** 3;
const PATTERN_LIMIT = 16 * 1024;
const LOG_LINE_LIMIT = 8 * 1024;

const git = (...args) => execFileSync("git", args, { cwd: ws, stdio: ["ignore", "pipe", "pipe"], maxBuffer: 64 << 20 }).toString();
const isRoot = process.getuid?.() === 0;

function makeFixtures() {
  mkdirSync(join(ws, "copies"), { recursive: true });
  git("init", "-q", "-b", "main");
  git("config", "user.email", "e2e@example.invalid");
  git("config", "user.name", "e2e");
  writeFileSync(join(ws, "a.txt"), "one\n");
  git("add", "a.txt");
  git("commit", "-q", "-m", "first");
  for (const name of ["fifo-write", "fifo-stat", "fifo-resolve", "fifo-stage", "fifo-discard"]) execFileSync("mkfifo", [join(ws, name)]);
  // A device node of our own (the null device's numbers): a write that replaced it would show.
  if (isRoot) execFileSync("mknod", [join(ws, "device"), "c", "1", "3"]);
  // Two GiB that hold one page of data at each end and a hole between.
  const fd = openSync(join(ws, "sparse.bin"), "w");
  writeSync(fd, "start", 0);
  writeSync(fd, "end", 2 * GiB - 3);
  closeSync(fd);
}

const kind = (p) => {
  const st = lstatSync(p);
  return st.isFIFO() ? "fifo" : st.isCharacterDevice() ? "char device" : st.isFile() ? "file" : "other";
};

describe("bad input to each family of commands", () => {
  let app;
  let browser;
  let page;

  before(async () => {
    makeFixtures();
    app = await startApp({ workDir: top.dir, args: [ws] });
    browser = await launchBrowser();
    ({ page } = await openPage(browser, app, { ready: () => window.__TAVRO_IPC__ !== undefined }));
    await installChannelFiller(page);
    await page.evaluate(() => {
      window.__call = (name, args) =>
        window.__TAVRO_IPC__.invoke(name, window.__withChannels(args)).then(
          (ok) => ({ ok }),
          (err) => ({ err: String(err) }),
        );
    });
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    top.remove();
  });

  /** Runs the rows one after another: each answers as its `want` says, then its `kept` holds. */
  async function runRows(rows) {
    for (const row of rows) {
      if (row.skip) continue;
      const outcome = await page.evaluate(([n, a]) => window.__call(n, a), [row.command, row.args]);
      const label = `${row.name}: ${JSON.stringify(outcome).slice(0, 400)}`;
      if ("err" in row) {
        assert.ok("err" in outcome, `${label}: answered success`);
        if (row.err instanceof RegExp) assert.match(outcome.err, row.err, label);
        else assert.equal(outcome.err, row.err, label);
      } else {
        assert.ok("ok" in outcome, label);
        if ("ok" in row) assert.deepEqual(outcome.ok, row.ok, label);
      }
      row.kept?.(outcome);
    }
  }

  it("files: special files are never read, written or copied; sparse files copy sparse", async () => {
    await runRows([
      {
        name: "write over a FIFO",
        command: "fs_write_file",
        args: { path: join(ws, "fifo-write"), content: "x" },
        err: `not a regular file: ${join(ws, "fifo-write")}`,
        kept: () => assert.equal(kind(join(ws, "fifo-write")), "fifo"),
      },
      {
        name: "write over a device node",
        skip: !isRoot,
        command: "fs_write_file",
        args: { path: join(ws, "device"), content: "x" },
        err: `not a regular file: ${join(ws, "device")}`,
        kept: () => assert.equal(kind(join(ws, "device")), "char device"),
      },
      // Described as the command's reply says: what is neither a folder nor a link is a "file".
      { name: "stat of a FIFO", command: "fs_stat", args: { path: join(ws, "fifo-stat") }, kept: (o) => assert.equal(o.ok.kind, "file") },
      { name: "stat of a device", command: "fs_stat", args: { path: "/dev/null" }, kept: (o) => assert.equal(o.ok.kind, "file") },
      { name: "read of a FIFO", command: "fs_read_file", args: { path: join(ws, "fifo-stat") }, err: `not a regular file: ${join(ws, "fifo-stat")}` },
      {
        name: "copy into an empty destination",
        command: "fs_copy",
        args: { sources: [join(ws, "a.txt")], destDir: "" },
        err: "invalid destination: the folder is empty",
        kept: () => assert.equal(readdirSync(top.dir).includes("a.txt"), false),
      },
      {
        name: "copy of a 2 GiB sparse file",
        command: "fs_copy",
        args: { sources: [join(ws, "sparse.bin")], destDir: join(ws, "copies") },
        ok: null,
        kept: () => {
          const copy = join(ws, "copies", "sparse.bin");
          const st = statSync(copy);
          assert.equal(st.size, 2 * GiB);
          assert.ok(st.blocks * 512 < 16 * 1024 * 1024, `the copy takes ${st.blocks * 512} bytes of disk`);
          const fd = openSync(copy, "r");
          assert.equal(readAt(fd, 5, 0), "start");
          assert.equal(readAt(fd, 3, 2 * GiB - 3), "end");
          closeSync(fd);
        },
      },
    ]);
  });

  it("search: a pattern past the limit is refused before it is compiled, naming the limit", async () => {
    const long = "a".repeat(900 * 1024);
    await runRows([
      { name: "fs_grep, 900 KB", command: "fs_grep", args: { root: ws, pattern: long }, err: `bad regex: pattern too long (${long.length} bytes, limit ${PATTERN_LIMIT})` },
      {
        name: "fs_grep_interactive, 900 KB",
        command: "fs_grep_interactive",
        args: { root: ws, pattern: long },
        err: `bad pattern: pattern too long (${long.length} bytes, limit ${PATTERN_LIMIT})`,
      },
      {
        name: "fs_grep with a 900 KB glob",
        command: "fs_grep",
        args: { root: ws, pattern: "one", glob: [`*${long}`] },
        err: `bad glob *${"a".repeat(63)}...: pattern too long (${long.length + 1} bytes, limit ${PATTERN_LIMIT})`,
      },
      { name: "fs_glob, 900 KB", command: "fs_glob", args: { root: ws, pattern: long }, err: `bad glob: pattern too long (${long.length} bytes, limit ${PATTERN_LIMIT})` },
      { name: "fs_grep at the limit", command: "fs_grep", args: { root: ws, pattern: "b".repeat(PATTERN_LIMIT) }, kept: (o) => assert.deepEqual(o.ok.hits, []) },
    ]);
  });

  it("git: a FIFO is neither replaced, staged nor discarded", async () => {
    const fifo = (n) => join(ws, n);
    await runRows([
      {
        name: "resolve a conflict on a FIFO",
        command: "git_resolve_conflict",
        args: { repoRoot: ws, path: "fifo-resolve", content: "resolved\n" },
        err: `io error: not a regular file: ${fifo("fifo-resolve")}`,
        kept: () => {
          assert.equal(kind(fifo("fifo-resolve")), "fifo");
          assert.equal(git("ls-files", "--", "fifo-resolve"), "");
        },
      },
      {
        name: "stage a FIFO",
        command: "git_stage",
        args: { repoRoot: ws, paths: ["a.txt", "fifo-stage"] },
        err: `io error: not a regular file: ${fifo("fifo-stage")}`,
        kept: () => assert.equal(git("diff", "--cached", "--name-only"), ""),
      },
      {
        name: "discard an untracked FIFO",
        command: "git_discard",
        args: { repoRoot: ws, entries: [{ path: "fifo-discard", untracked: true }] },
        err: `io error: not a regular file: ${fifo("fifo-discard")}`,
        kept: () => assert.equal(kind(fifo("fifo-discard")), "fifo"),
      },
      // The log's own rules: a cursor without a known parent ends the history.
      { name: "log from an unknown commit", command: "git_log", args: { repoRoot: ws, fromSha: "0123456789abcdef0123456789abcdef01234567" }, ok: [] },
    ]);
  });

  it("terminals and shells: sizes of no cells and unknown handles", async () => {
    await runRows([
      { name: "terminal of no columns", command: "pty_open", args: { cols: 0, rows: 24, cwd: ws, onData: CHANNEL, onExit: CHANNEL }, err: "pty_open: cols and rows must be at least 1 (got 0 x 24)" },
      { name: "terminal of no rows", command: "pty_open", args: { cols: 80, rows: 0, cwd: ws, onData: CHANNEL, onExit: CHANNEL }, err: "pty_open: cols and rows must be at least 1 (got 80 x 0)" },
      { name: "remove an unknown job", command: "shell_bg_remove", args: { handle: 424242 }, err: "no background handle" },
      { name: "logs of an unknown job", command: "shell_bg_logs", args: { handle: 424242 }, err: "no background handle" },
      // Closing what is gone is no error by these commands' own rules.
      { name: "close an unknown terminal", command: "pty_close", args: { id: 424242 }, ok: null },
      { name: "kill an unknown job", command: "shell_bg_kill", args: { handle: 424242 }, ok: null },
      { name: "close an unknown shell session", command: "shell_session_close", args: { id: 424242 }, ok: null },
      { name: "resize an unknown terminal", command: "pty_resize", args: { id: 424242, cols: 80, rows: 24 }, err: "no session" },
    ]);
  });

  it("agents, language servers and secrets: unknown ids keep their own rules, bulk reads are bounded", async () => {
    await runRows([
      { name: "kill an unknown language server", command: "lsp_kill", args: { id: 424242 }, ok: null },
      { name: "cancel an unknown chat turn", command: "claude_chat_cancel", args: { id: "no-such-turn" }, ok: null },
      { name: "hooks of an unknown agent", command: "agent_hooks_status", args: { agent: "no-such-agent" }, ok: false },
      {
        name: "100,000 secrets at once",
        command: "secrets_get_all",
        args: { service: "tavro-ai", accounts: Array.from({ length: 100_000 }, (_, i) => `a${i}`) },
        err: "too many accounts: 100000 (limit 1000)",
      },
      { name: "enable hooks of an unknown agent", command: "agent_enable_hooks", args: { agent: "no-such-agent" }, err: "unknown agent no-such-agent" },
    ]);
  });

  it("workspace: trust is decided for folders only, and errors name the argument", async () => {
    await runRows([
      { name: "trust a FIFO", command: "folder_trust_set", args: { folder: join(ws, "fifo-stat"), decision: "trusted" }, err: `folder_trust_set: not a folder: ${join(ws, "fifo-stat")}` },
      { name: "trust a file", command: "folder_trust_set", args: { folder: join(ws, "a.txt"), decision: "untrusted" }, err: `folder_trust_set: not a folder: ${join(ws, "a.txt")}` },
      { name: "inspect a file", command: "folder_trust_inspect", args: { path: join(ws, "a.txt") }, err: `path is not a directory: ${join(ws, "a.txt")}` },
      {
        name: "nothing was kept",
        command: "folder_trust_list",
        args: {},
        kept: (o) => assert.deepEqual(o.ok.filter((d) => d.folder.startsWith(ws)), []),
      },
    ]);
  });

  it("the log: a 10 MB value makes one line of at most the line limit", async () => {
    const huge = `${ws}/${"x".repeat(10 * 1024 * 1024)}`;
    const outcome = await page.evaluate(([p]) => window.__call("fs_write_file", { path: p, content: "x" }), [huge]);
    assert.ok("err" in outcome, JSON.stringify(outcome).slice(0, 200));
    const logs = join(app.dataDir, "logs");
    let longest = 0;
    let cut = false;
    for (const name of readdirSync(logs)) {
      for (const line of readFileSync(join(logs, name), "utf8").split("\n")) {
        longest = Math.max(longest, line.length);
        cut ||= /fs_write_file\(.*\.\.\. \[\d+ more bytes cut\]$/.test(line);
      }
    }
    assert.ok(cut, "the record of the failed write is in the log, cut");
    assert.ok(longest <= LOG_LINE_LIMIT + 200, `a log line of ${longest} bytes`);
  });
});

describe("SIGTERM while a heavy search runs", () => {
  it("ends the app within two seconds", async () => {
    const work = tempDir("bad-input-term");
    const app = await startApp({ workDir: work.dir });
    const browser = await launchBrowser();
    try {
      const { page } = await openPage(browser, app, { ready: () => window.__TAVRO_IPC__ !== undefined });
      // A search of the whole system for a text that is nowhere: it runs for many seconds.
      await page.evaluate(() => {
        window.__search = window.__TAVRO_IPC__.invoke("fs_grep", { root: "/", pattern: "zq(9x|v7)k[0-9]{3}wq" }).catch(() => {});
      });
      await new Promise((resolve) => setTimeout(resolve, 1_000));
      const exited = new Promise((resolve) => app.process.once("exit", (code, signal) => resolve({ code, signal })));
      const start = Date.now();
      app.process.kill("SIGTERM");
      const outcome = await Promise.race([exited, new Promise((resolve) => setTimeout(() => resolve(null), 10_000))]);
      const took = Date.now() - start;
      assert.notEqual(outcome, null, "still running 10 s after SIGTERM");
      assert.deepEqual(outcome, { code: 0, signal: null });
      assert.ok(took < 2_000, `the app took ${took} ms to end`);
    } finally {
      await browser.close();
      await app.stop();
      work.remove();
    }
  });
});

/** `length` bytes of the open file at `position`, as text. */
function readAt(fd, length, position) {
  const buf = Buffer.alloc(length);
  return buf.subarray(0, readSync(fd, buf, 0, length, position)).toString();
}
