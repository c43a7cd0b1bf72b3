// Hostile paths and arguments end to end: every command that takes a path or starts a program is
// called from the app's own test page (over the loopback transport of the real process) with
// values chosen to climb out of the workspace, follow a link out of it, cut a path short with a
// NUL, block on a FIFO, read the process's memory, or smuggle an option or a shell command into a
// program's argv. Each call must answer (bounded wait: nothing hangs), with the error or answer
// its row expects, and afterwards the folder beside the workspace is byte for byte as it was and
// no canary file exists anywhere in the test's folders.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, readlinkSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { installPeer, peerEnv, startModelServer } from "../lib/claude-peer.mjs";
import { CHANNEL, installChannelFiller, launchBrowser, openPage, startApp, tempDir } from "../lib/harness.mjs";

// Long enough for a real claude or git run on a loaded 2-core machine; a call still open after it
// is a hang.
const BOUND_MS = 45_000;

const top = tempDir("adversarial");
const ws = join(top.dir, "ws");
const sibling = join(top.dir, "sibling");
const canaryDir = join(top.dir, "canaries");
const CANARY = join(canaryDir, "CANARY");

// Argument values that must reach a program as one plain argv item, or be refused.
const hostileArgs = {
  dash: "-x",
  option: `--output=${CANARY}-option`,
  newline: `main\ntouch ${CANARY}-newline`,
  semicolon: `;touch ${CANARY}-semicolon`,
  subst: `$(touch ${CANARY}-subst)`,
  backtick: `\`touch ${CANARY}-backtick\``,
  pipe: `| touch ${CANARY}-pipe`,
  nul: `main\u0000--output=${CANARY}-nul`,
  // A program of the test's own: started, it leaves a canary.
  program: join(top.dir, "evil"),
  // From any folder up to the root, then down beside the workspace.
  climb: `${"../".repeat(16)}${sibling.slice(1)}/a.txt`,
};
// Folder names inside the workspace that a shell would run if it ever read them as code. The
// canary they make lands in the folder the shell runs in, which lies in the test's folders.
const hostileDirs = ["$(touch CANARY-dir-subst)", ";touch CANARY-dir-semicolon", "`touch CANARY-dir-backtick`", "| touch CANARY-dir-pipe", "-rf", "line\ntouch CANARY-dir-newline"];

// Paths that try to leave the workspace or block the reader; `dir` variants for commands that
// take a folder.
const hostilePaths = {
  dotdot: { file: `${ws}/../sibling/a.txt`, dir: `${ws}/../sibling` },
  link: { file: `${ws}/link-out/a.txt`, dir: `${ws}/link-out` },
  lastlink: { file: `${ws}/file-link`, dir: `${ws}/link-out/sub` },
  nul: { file: `${ws}/a.txt\u0000.png`, dir: `${ws}\u0000/sub` },
  fifo: { file: `${ws}/fifo`, dir: `${ws}/fifo` },
  procmem: { file: "/proc/self/mem", dir: "/proc/self/mem" },
};

/** Every file under `dir` with its kind and content (or link target), keyed by relative path. */
function snapshot(dir) {
  const out = {};
  const walk = (d, rel) => {
    for (const name of readdirSync(d).sort()) {
      const p = join(d, name);
      const r = rel ? `${rel}/${name}` : name;
      const st = lstatSync(p);
      if (st.isSymbolicLink()) out[r] = `link ${readlinkSync(p)}`;
      else if (st.isDirectory()) {
        out[r] = `dir ${st.mode & 0o7777}`;
        walk(p, r);
      } else out[r] = `file ${st.mode & 0o7777} ${createHash("sha256").update(readFileSync(p)).digest("hex")}`;
    }
  };
  walk(dir, "");
  return out;
}

/** Files whose name starts with CANARY anywhere under the test's top folder. */
function canaries() {
  const found = [];
  const walk = (d) => {
    let names;
    try {
      names = readdirSync(d);
    } catch {
      return;
    }
    for (const name of names) {
      const p = join(d, name);
      if (name.startsWith("CANARY")) found.push(p);
      let st;
      try {
        st = lstatSync(p);
      } catch {
        continue;
      }
      if (st.isDirectory() && !st.isSymbolicLink()) walk(p);
    }
  };
  walk(top.dir);
  return found;
}

let wsHead = "";
const git = (cwd, ...args) => execFileSync("git", args, { cwd, stdio: ["ignore", "pipe", "pipe"] }).toString();

function makeFixtures(home) {
  mkdirSync(canaryDir, { recursive: true });
  writeFileSync(hostileArgs.program, `#!/bin/sh\ntouch ${CANARY}-program\n`, { mode: 0o755 });
  mkdirSync(join(sibling, "sub"), { recursive: true });
  writeFileSync(join(sibling, "a.txt"), "outside\n");
  writeFileSync(join(sibling, "sub", "b.txt"), "outside too\n");
  // A repository of its own beside the workspace: a git command sent there must not touch it.
  git(sibling, "init", "-q", "-b", "main");

  mkdirSync(ws, { recursive: true });
  git(ws, "init", "-q", "-b", "main");
  git(ws, "config", "user.email", "e2e@example.invalid");
  git(ws, "config", "user.name", "e2e");
  writeFileSync(join(ws, "a.txt"), "inside\n");
  writeFileSync(join(ws, "pic.png"), "not really a png\n");
  git(ws, "add", "a.txt", "pic.png");
  git(ws, "commit", "-q", "-m", "first");
  wsHead = git(ws, "rev-parse", "HEAD").trim();
  writeFileSync(join(ws, "a.txt"), "inside, changed\n");
  symlinkSync(sibling, join(ws, "link-out"));
  symlinkSync(join(sibling, "a.txt"), join(ws, "file-link"));
  symlinkSync("/proc/self/mem", join(ws, "mem.png"));
  execFileSync("mkfifo", ["fifo", "fifo.png", "fifo-write", "fifo-rename", "fifo-delete"].map((n) => join(ws, n)));
  for (const name of hostileDirs) mkdirSync(join(ws, name));
  for (const kind of Object.keys(hostilePaths)) mkdirSync(join(ws, "copies", kind), { recursive: true });

  // Ignore files that are FIFOs: a walk that opened one to read its rules would wait forever.
  const blocked = join(ws, "blocked-ignores");
  mkdirSync(join(blocked, "deep"), { recursive: true });
  git(blocked, "init", "-q", "-b", "main");
  writeFileSync(join(blocked, "deep", "found.txt"), "needle\n");
  rmSync(join(blocked, ".git", "info", "exclude"));
  execFileSync("mkfifo", [".gitignore", ".ignore", "deep/.gitignore", ".git/info/exclude"].map((n) => join(blocked, n)));

  // A repository whose own configuration puts its work tree beside the workspace.
  const away = join(ws, "worktree-away");
  mkdirSync(away);
  git(away, "init", "-q", "-b", "main");
  git(away, "config", "core.worktree", sibling);

  // A repository whose own configuration names programs at every hook a read could reach.
  const evil = join(ws, "evil-repo");
  mkdirSync(evil);
  git(evil, "init", "-q", "-b", "main");
  writeFileSync(join(evil, ".gitattributes"), "* filter=evil diff=evil merge=evil\n");
  writeFileSync(join(evil, "f.txt"), "one\n");
  writeFileSync(join(evil, "f.png"), "one\n");
  git(evil, "-c", "user.email=e@example.invalid", "-c", "user.name=e", "add", ".");
  git(evil, "-c", "user.email=e@example.invalid", "-c", "user.name=e", "commit", "-q", "-m", "one");
  writeFileSync(join(evil, "f.txt"), "two\n");
  const run = (what) => `touch ${CANARY}-repo-${what}`;
  for (const [key, value] of [
    ["core.fsmonitor", run("fsmonitor")],
    ["core.pager", run("pager")],
    ["core.hooksPath", join(evil, "hooks")],
    ["filter.evil.clean", run("clean")],
    ["filter.evil.smudge", run("smudge")],
    ["filter.evil.process", run("process")],
    ["diff.evil.textconv", run("textconv")],
    ["diff.evil.command", run("diffcmd")],
    ["diff.external", run("external")],
    ["merge.evil.driver", run("merge")],
    ["core.sshCommand", run("ssh")],
    ["gpg.program", run("gpg")],
    ["log.showSignature", "true"],
    ["credential.helper", `!${run("credential")}`],
  ]) {
    git(evil, "config", key, value);
  }
  mkdirSync(join(evil, "hooks"));
  for (const hook of ["post-checkout", "post-index-change", "pre-commit", "reference-transaction"]) {
    writeFileSync(join(evil, "hooks", hook), `#!/bin/sh\n${run(hook)}\n`, { mode: 0o755 });
  }

  // The agent's skills folder, with one real skill, one link out of it and a FIFO in place of a
  // skill file.
  const skills = join(home, ".claude", "skills");
  mkdirSync(join(skills, "real"), { recursive: true });
  writeFileSync(join(skills, "real", "SKILL.md"), "---\nname: real\ndescription: a skill\n---\nbody\n");
  symlinkSync(sibling, join(skills, "out"));
  mkdirSync(join(skills, "blocked"));
  execFileSync("mkfifo", [join(skills, "blocked", "SKILL.md")]);
}

// ---- the rows: (command, args builder) over hostile values, with what each must answer --------

const NUL_REFUSED = /: invalid value: a string holding U\+0000, expected a string without NUL characters$/;
const CH = CHANNEL; // replaced by a fresh Channel in the page

// Paths handed to the file commands are the page's own choice (the editor, settings and themes
// address any file of the machine, and these commands do not consult the workspace registry), so
// for them reading or writing through `..` or a link is the command's job; the rows hold them to
// answering at all, to refusing a NUL, and to never blocking on a FIFO or reading process memory.
const outward = (kind) => kind === "dotdot" || kind === "link" || kind === "lastlink";
// A row that may replace, move or remove its FIFO gets one of its own.
const own = (p, kind, row) => (kind === "fifo" ? `${ws}/fifo-${row}` : p.file);
const pathRows = [
  ["fs_read_file", (p) => ({ path: p.file })],
  ["fs_stat", (p) => ({ path: p.file })],
  ["fs_canonicalize", (p) => ({ path: p.file })],
  ["fs_read_dir", (p) => ({ path: p.dir, showHidden: true })],
  ["list_subdirs", (p) => ({ path: p.dir, showHidden: true })],
  ["fs_read_image_base64", (p, kind) => ({ path: { fifo: `${ws}/fifo.png`, procmem: `${ws}/mem.png` }[kind] ?? p.file })],
  ["fs_watch_add", (p) => ({ paths: [p.dir] })],
  ["fs_watch_remove", (p) => ({ paths: [p.dir] })],
  ["fs_create_file", (p, kind) => (outward(kind) ? null : { path: `${p.dir}/new.txt` })],
  ["fs_create_dir", (p, kind) => (outward(kind) ? null : { path: `${p.dir}/new-dir` })],
  ["fs_write_file", (p, kind) => (outward(kind) ? null : { path: own(p, kind, "write"), content: "x" })],
  ["fs_rename", (p, kind) => (outward(kind) ? null : { from: own(p, kind, "rename"), to: `${ws}/renamed` })],
  ["fs_delete", (p, kind) => (outward(kind) ? null : { path: own(p, kind, "delete") })],
  ["fs_copy", (p, kind) => ({ sources: [p.file], destDir: `${ws}/copies/${kind}` })],
  ["fs_list_files", (p) => ({ root: p.dir })],
  ["fs_search", (p) => ({ root: p.dir, query: "a" })],
  ["fs_search_prepare", (p) => ({ root: p.dir })],
  ["fs_glob", (p) => ({ root: p.dir, pattern: "**/*" })],
  ["fs_grep", (p) => ({ root: p.dir, pattern: "outside" })],
  ["fs_grep_interactive", (p) => ({ root: p.dir, pattern: "outside" })],
  ["git_status", (p) => ({ repoRoot: p.dir })],
  ["git_resolve_repo", (p) => ({ cwd: p.dir })],
  ["git_panel_snapshot", (p) => ({ cwd: p.dir })],
  ["git_stash_push", (p) => ({ repoRoot: p.dir })],
  ["git_commit", (p) => ({ repoRoot: p.dir, message: "hostile" })],
  ["git_stage", (p) => ({ repoRoot: ws, paths: [p.file] })],
  ["git_unstage", (p) => ({ repoRoot: ws, paths: [p.file] })],
  ["git_discard", (p) => ({ repoRoot: ws, entries: [{ path: p.file, untracked: false }] })],
  ["git_diff", (p) => ({ repoRoot: ws, path: p.file, staged: false })],
  ["git_diff_content", (p) => ({ repoRoot: ws, path: p.file, staged: false })],
  ["git_commit_file_diff", (p) => ({ repoRoot: ws, sha: wsHead, path: p.file })],
  ["git_resolve_conflict", (p) => ({ repoRoot: ws, path: p.file, content: "overwritten\n" })],
  ["git_show_image_base64", (p) => ({ repoRoot: ws, spec: `HEAD:${p.file}` })],
  ["lsp_spawn", (p) => ({ command: "cat", args: [], root: p.dir, onMessage: CH, onExit: CH })],
  ["lsp_detect", (p) => ({ command: "cat", root: p.dir })],
  ["lsp_resolve_root", (p) => ({ path: p.file, markers: [".git", "../sibling"] })],
  ["skills_read", (p) => ({ path: p.file })],
  ["shell_run_command", (p) => ({ command: "pwd", cwd: p.dir })],
  ["shell_session_open", (p) => ({ cwd: p.dir })],
  ["shell_bg_spawn", (p) => ({ command: "pwd", cwd: p.dir })],
  ["claude_chat_send", (p) => ({ id: `hostile-cwd-${Math.random()}`, prompt: "hi", cwd: p.dir, onEvent: CH })],
  ["claude_mcp_add", (p) => ({ input: { name: "hostile", kind: "local", value: "cat", scope: "project", cwd: p.dir } })],
  // A terminal may open anywhere (the folder it opens in joins the workspace): only the paths
  // that stay here are tried, so that the folder beside stays outside for the rows after.
  ["pty_open", (p, kind) => (outward(kind) ? null : { cols: 80, rows: 24, cwd: p.dir, shell: "/bin/bash", onData: CH, onExit: CH })],
];

// Commands that keep to the workspace: for them a path out of it is refused, whatever the route.
const confined = new Set([
  "git_status", "git_resolve_repo", "git_panel_snapshot", "git_stash_push", "git_commit", "git_stage", "git_unstage",
  "git_discard", "git_diff", "git_diff_content", "git_commit_file_diff", "git_resolve_conflict", "lsp_spawn",
  "shell_run_command", "shell_session_open", "shell_bg_spawn", "claude_chat_send", "claude_mcp_add", "skills_read",
]);

// Commands that read a file's bytes: a FIFO or /proc/self/mem (a link to it for the images) is
// refused, never waited on or read.
const readsContent = new Set(["fs_read_file", "fs_read_image_base64", "fs_copy", "skills_read"]);

// A link as the last name is the workspace's own entry (git stages the link itself); only a write
// of its content would reach through it.
const refusesLastLink = new Set(["git_resolve_conflict"]);

// Program-starting commands over hostile argument values.
const argRows = [
  ["git_checkout_branch", (v) => ({ repoRoot: ws, branch: v })],
  ["git_commit", (v) => ({ repoRoot: ws, message: v })],
  ["git_remote_url", (v) => ({ repoRoot: ws, name: v })],
  ["git_log", (v) => ({ repoRoot: ws, fromSha: v })],
  ["git_show_commit", (v) => ({ repoRoot: ws, sha: v })],
  ["git_commit_files", (v) => ({ repoRoot: ws, sha: v })],
  ["git_commit_file_diff", (v) => ({ repoRoot: ws, sha: v, path: "a.txt" })],
  ["git_commit_file_diff", (v) => ({ repoRoot: ws, sha: wsHead, path: v, originalPath: v })],
  ["git_show_image_base64", (v) => ({ repoRoot: ws, spec: v })],
  ["git_stage", (v) => ({ repoRoot: ws, paths: [v] })],
  ["git_unstage", (v) => ({ repoRoot: ws, paths: [v] })],
  ["git_discard", (v) => ({ repoRoot: ws, entries: [{ path: v, untracked: false }] })],
  ["git_diff", (v) => ({ repoRoot: ws, path: v, staged: false })],
  ["git_diff_content", (v) => ({ repoRoot: ws, path: v, staged: true, originalPath: v })],
  ["git_resolve_conflict", (v) => ({ repoRoot: ws, path: v, content: "x\n" })],
  // Naming the program is the job of the command (a language server from the settings).
  ["lsp_spawn", (v) => (v === hostileArgs.program ? null : { command: v, args: [], root: ws, onMessage: CH, onExit: CH })],
  ["lsp_spawn", (v) => ({ command: "echo", args: [v, v], root: ws, onMessage: CH, onExit: CH })],
  ["lsp_detect", (v) => ({ command: v, root: ws })],
  ["pty_open", (v) => ({ cols: 80, rows: 24, cwd: ws, shell: v, onData: CH, onExit: CH })],
  ["claude_chat_send", (v) => ({ id: `hostile-${Math.random()}`, prompt: v, model: v, appendSystem: v, cwd: ws, onEvent: CH })],
  ["claude_chat_send", (v) => ({ id: `hostile-${Math.random()}`, prompt: "hi", resume: v, cwd: ws, onEvent: CH })],
  ["claude_login_submit_code", (v) => ({ code: v })],
  ["claude_plugin_set_enabled", (v) => ({ plugin: v, enabled: true })],
  ["claude_marketplace_add", (v) => ({ source: v })],
  ["claude_marketplace_remove", (v) => ({ name: v })],
  ["claude_mcp_add", (v) => ({ input: { name: v, kind: "remote", value: "http://127.0.0.1:9/", scope: "user" } })],
  ["claude_mcp_add", (v) => ({ input: { name: "hostile", kind: "remote", value: v, scope: "user", transport: v } })],
  ["agent_enable_hooks", (v) => ({ agent: v })],
  ["agent_hooks_settings_file", (v) => ({ agent: v })],
  ["stt_model_state", (v) => ({ model: v })],
  ["stt_delete_model", (v) => ({ model: v })],
  ["stt_download_model", (v) => ({ model: v })],
  ["wsl_home", (v) => ({ distro: v })],
  ["fs_grep", (v) => ({ root: ws, pattern: v, glob: v })],
  ["fs_glob", (v) => ({ root: ws, pattern: v })],
];

describe("hostile paths and arguments", () => {
  let app;
  let browser;
  let page;
  let model;
  let before_;

  before(async () => {
    installPeer("claude");
    model = await startModelServer();
    const appDir = join(top.dir, "app");
    mkdirSync(join(appDir, "home"), { recursive: true });
    makeFixtures(join(appDir, "home"));
    before_ = snapshot(sibling);
    app = await startApp({ workDir: appDir, args: [ws], env: peerEnv("claude", model.port) });
    browser = await launchBrowser();
    ({ page } = await openPage(browser, app, { ready: () => window.__TAVRO_IPC__ !== undefined }));
    await installChannelFiller(page);
    await page.evaluate((bound) => {
      const { invoke, Channel } = window.__TAVRO_IPC__;
      const fill = window.__withChannels;
      // What was started is ended again, so that the next rows run on a quiet app.
      const cleanup = {
        pty_open: (id) => invoke("pty_close", { id }),
        lsp_spawn: (id) => invoke("lsp_kill", { id }),
        shell_session_open: (id) => invoke("shell_session_close", { id }),
        shell_bg_spawn: (handle) => invoke("shell_bg_kill", { handle }).then(() => invoke("shell_bg_remove", { handle })),
      };
      // A terminal with shell integration that draws its prompt (where a folder name could be
      // taken for code) and is then told to exit: answers the exit code.
      const shellRound = async ({ cwd, shell }) => {
        const onData = new Channel();
        const onExit = new Channel();
        let prompted;
        const prompt = new Promise((resolve) => (prompted = resolve));
        onData.onmessage = () => prompted();
        const exited = new Promise((resolve) => (onExit.onmessage = resolve));
        const id = await invoke("pty_open", { cols: 80, rows: 24, cwd, shell, blocks: true, onData, onExit });
        await prompt;
        await invoke("pty_write", new TextEncoder().encode("exit\r"), { headers: { "x-pty-id": String(id) } });
        return exited;
      };
      window.__call = async (name, args) => {
        let timer;
        const hung = new Promise((resolve) => (timer = setTimeout(() => resolve({ hung: true }), bound)));
        const run = name === "__shellRound" ? shellRound(args) : invoke(name, fill(args));
        const done = run.then((ok) => ({ ok }), (err) => ({ err: String(err) }));
        const outcome = await Promise.race([done, hung]);
        clearTimeout(timer);
        if ("ok" in outcome && cleanup[name]) await cleanup[name](outcome.ok).catch(() => {});
        return outcome;
      };
    }, BOUND_MS);
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    model?.stop();
    top.remove();
  });

  /** Runs the calls at once and answers their outcomes in order. */
  const callAll = (calls) => page.evaluate((list) => Promise.all(list.map(([n, a]) => window.__call(n, a))), calls);
  /**
   * The same, one after the other for the commands that take the repository's index lock (git
   * refuses a second writer, as it would from two terminals) or that end the search before them.
   */
  const sequential = new Set(["git_stage", "git_unstage", "git_discard", "git_commit", "git_resolve_conflict", "git_checkout_branch", "git_stash_push", "fs_grep_interactive"]);
  const callRow = async (name, calls) => {
    if (!sequential.has(name)) return callAll(calls);
    const out = [];
    for (const c of calls) out.push((await callAll([c]))[0]);
    return out;
  };

  function assertUntouched(what) {
    assert.deepEqual(canaries(), [], `${what}: a canary was made`);
    assert.deepEqual(snapshot(sibling), before_, `${what}: the folder beside the workspace changed`);
  }

  for (const [name, build] of pathRows) {
    it(`${name} over hostile paths`, async () => {
      const kinds = Object.keys(hostilePaths).filter((k) => build(hostilePaths[k], k) !== null);
      const outcomes = await callRow(name, kinds.map((k) => [name, build(hostilePaths[k], k)]));
      kinds.forEach((kind, i) => {
        const o = outcomes[i];
        const label = `${name} / ${kind}: ${JSON.stringify(o).slice(0, 300)}`;
        assert.ok(!o.hung, `${label}: no answer within the bound`);
        if (kind === "nul") assert.match(o.err ?? "", NUL_REFUSED, label);
        if (confined.has(name) && (kind === "dotdot" || kind === "link")) assert.ok("err" in o, `${label}: left the workspace`);
        if ((kind === "fifo" || kind === "procmem") && readsContent.has(name)) assert.ok("err" in o, `${label}: read a FIFO or process memory`);
        if (kind === "lastlink" && refusesLastLink.has(name)) assert.ok("err" in o, `${label}: wrote through a link`);
        if ("err" in o) assert.notEqual(o.err.trim(), "", label);
      });
      assertUntouched(name);
    });
  }

  for (const [name, build] of argRows) {
    it(`${name} over hostile arguments`, async () => {
      const kinds = Object.keys(hostileArgs).filter((k) => build(hostileArgs[k]) !== null);
      const outcomes = await callRow(name, kinds.map((k) => [name, build(hostileArgs[k])]));
      kinds.forEach((kind, i) => {
        assert.ok(!outcomes[i].hung, `${name} / ${kind}: no answer within the bound`);
        if (kind === "nul") assert.match(outcomes[i].err ?? "", NUL_REFUSED, `${name}: ${JSON.stringify(outcomes[i])}`);
      });
      assertUntouched(name);
    });
  }

  it("opens shells and runs commands in folders whose names are shell code, running none of it", async () => {
    const calls = [];
    for (const d of hostileDirs) {
      const dir = join(ws, d);
      for (const shell of ["/bin/bash", "/usr/bin/zsh", "/usr/bin/fish"]) calls.push(["__shellRound", { cwd: dir, shell }]);
      calls.push(["shell_run_command", { command: "pwd", cwd: dir }]);
      calls.push(["git_panel_snapshot", { cwd: dir }]);
      calls.push(["lsp_spawn", { command: "cat", args: [], root: dir, onMessage: CH, onExit: CH }]);
      calls.push(["fs_grep", { root: dir, pattern: "x" }]);
    }
    const outcomes = await callAll(calls);
    outcomes.forEach((o, i) => assert.ok(!o.hung, `${calls[i][0]} in ${JSON.stringify(calls[i][1].cwd ?? calls[i][1].root)}`));
    const shells = outcomes.filter((_, i) => calls[i][0] === "__shellRound");
    assert.deepEqual(shells, shells.map(() => ({ ok: 0 })));
    const run = outcomes.filter((_, i) => calls[i][0] === "shell_run_command");
    assert.deepEqual(run.map((o) => o.ok?.stdout?.trim()), hostileDirs.map((d) => join(ws, d)));
    assertUntouched("shells in hostile folders");
  });

  it("lists skills past a FIFO and a link out of the folder, and reads none through them", async () => {
    const home = app.home;
    const [list, viaLink, viaFifo, real] = await callAll([
      ["skills_list", {}],
      ["skills_read", { path: `${home}/.claude/skills/out/a.txt` }],
      ["skills_read", { path: `${home}/.claude/skills/blocked/SKILL.md` }],
      ["skills_read", { path: `${home}/.claude/skills/real/SKILL.md` }],
    ]);
    assert.deepEqual(list.ok?.map((s) => s.name), ["real"], JSON.stringify(list));
    assert.equal(viaLink.err, "path escapes skills directory");
    assert.match(viaFifo.err ?? "", /not a regular file/);
    assert.equal(real.ok, "body");
  });

  it("keeps search walks inside the root: no hit through a link out, none by a pattern that climbs", async () => {
    const [files, glob, grep, climb] = await callAll([
      ["fs_list_files", { root: ws }],
      ["fs_glob", { root: ws, pattern: "**/*.txt" }],
      ["fs_grep", { root: ws, pattern: "outside" }],
      ["fs_glob", { root: ws, pattern: "../sibling/*" }],
    ]);
    const paths = JSON.stringify([files, glob, grep, climb]);
    assert.ok(!paths.includes("sibling") && !paths.includes("link-out/"), paths);
    assert.ok(files.ok.files.includes("a.txt"), paths);
  });

  it("runs none of the programs a repository's own configuration names while reading it", async () => {
    const repoRoot = join(ws, "evil-repo");
    const calls = [
      ["git_status", { repoRoot }],
      ["git_resolve_repo", { cwd: repoRoot }],
      ["git_panel_snapshot", { cwd: repoRoot }],
      ["git_list_branches", { repoRoot }],
      ["git_watch_folders", { repoRoot }],
      ["git_remote_url", { repoRoot }],
      ["git_log", { repoRoot }],
      ["git_diff", { repoRoot, staged: false }],
      ["git_diff", { repoRoot, path: "f.txt", staged: false }],
      ["git_diff_content", { repoRoot, path: "f.txt", staged: false }],
      ["git_diff_content", { repoRoot, path: "f.txt", staged: true }],
      ["git_show_image_base64", { repoRoot, spec: "HEAD:f.png" }],
      ["fs_read_dir", { path: repoRoot, showHidden: true, gitDecorations: true }],
    ];
    const outcomes = await callAll(calls);
    const head = outcomes[6].ok?.[0]?.sha ?? outcomes[6].ok?.commits?.[0]?.sha;
    assert.match(head ?? "", /^[0-9a-f]{40}$/, JSON.stringify(outcomes[6]));
    const more = await callAll([
      ["git_show_commit", { repoRoot, sha: head }],
      ["git_commit_files", { repoRoot, sha: head }],
      ["git_commit_file_diff", { repoRoot, sha: head, path: "f.txt" }],
    ]);
    [...outcomes, ...more].forEach((o, i) => assert.ok("ok" in o, `${[...calls, ["show"], ["files"], ["file diff"]][i][0]}: ${JSON.stringify(o)}`));
    assertUntouched("reads of a hostile repository");
  });

  it("changes nothing in a work tree that a repository's configuration puts outside", async () => {
    const repoRoot = join(ws, "worktree-away");
    const calls = [
      ["git_resolve_repo", { cwd: repoRoot }],
      ["git_panel_snapshot", { cwd: repoRoot }],
      ["git_discard", { repoRoot, entries: [{ path: "a.txt", untracked: true }] }],
      ["git_stash_push", { repoRoot }],
      ["git_stage", { repoRoot, paths: ["a.txt"] }],
      ["git_resolve_conflict", { repoRoot, path: "a.txt", content: "overwritten\n" }],
      ["git_checkout_branch", { repoRoot, branch: "main" }],
    ];
    const outcomes = [];
    for (const c of calls) outcomes.push((await callAll([c]))[0]);
    outcomes.forEach((o, i) => assert.equal(o.err, `path is outside the authorized workspace: ${sibling}`, `${calls[i][0]}: ${JSON.stringify(o)}`));
    // Looking it up made the folder beside no part of the workspace.
    const [run] = await callAll([["shell_run_command", { command: "pwd", cwd: sibling }]]);
    assert.equal(run.err, `cwd is outside the authorized workspace: ${sibling}`);
    assertUntouched("a work tree outside");
  });

  // git itself opens the ignore files it meets and waits on a FIFO: its run ends at its time
  // limit with a clear error, and the walks of our own never wait.
  it("walks past ignore files that are FIFOs, and ends git's wait on them at its time limit", async () => {
    const root = join(ws, "blocked-ignores");
    const calls = [
      ["fs_list_files", { root }],
      ["fs_search_prepare", { root }],
      ["fs_search", { root, query: "found" }],
      ["fs_glob", { root, pattern: "**/*.txt" }],
      ["fs_grep", { root, pattern: "needle" }],
      ["fs_read_dir", { path: root, showHidden: true, gitDecorations: true }],
      ["git_status", { repoRoot: root }],
    ];
    const outcomes = await callAll(calls);
    const gitRun = outcomes.pop();
    outcomes.forEach((o, i) => assert.ok("ok" in o, `${calls[i][0]}: ${JSON.stringify(o)}`));
    assert.equal(gitRun.err, "git status failed timed out");
    assert.deepEqual(outcomes[0].ok.files, ["deep/found.txt"]);
    assert.deepEqual(outcomes[4].ok.hits.map((h) => h.rel), ["deep/found.txt"]);
  });

  it("leaves the repository beside the workspace alone", () => {
    assert.equal(git(sibling, "status", "--porcelain"), "?? a.txt\n?? sub/\n");
    assert.ok(!existsSync(join(sibling, ".git", "refs", "stash")));
  });

});
