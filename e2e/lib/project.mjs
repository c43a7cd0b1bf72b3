// Project fixtures for the tests: files written from a table, and real git repositories in temp
// folders made by git itself.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";

/** git as the tests run it: no user or system configuration of this machine, messages in English. */
export function git(cwd, ...args) {
  return execFileSync("git", args, {
    cwd,
    encoding: "utf8",
    env: { ...process.env, GIT_CONFIG_GLOBAL: "/dev/null", GIT_CONFIG_NOSYSTEM: "1", LC_ALL: "C" },
  });
}

/** Writes `{ "relative/path": text }` under `root`, making the folders on the way. */
export function writeTree(root, files) {
  for (const [rel, text] of Object.entries(files)) {
    const file = join(root, rel);
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, text);
  }
}

/** Stages everything and commits it. */
export function commitAll(dir, message) {
  git(dir, "add", "-A");
  git(dir, "commit", "-q", "-m", message);
}

/** Sets git configuration entries of a repository: `{ "user.name": "Ada" }`. */
export function configure(dir, entries) {
  for (const [key, value] of Object.entries(entries)) git(dir, "config", key, value);
}

/**
 * A new repository in `dir` (made when missing) on branch main, with a test author and `config`
 * entries; `files`, when given, are written and committed as `message`.
 */
export function makeRepo(dir, { files = null, message = "Start", user = ["Ada Tester", "ada@example.com"], config = {} } = {}) {
  mkdirSync(dir, { recursive: true });
  git(dir, "init", "-q", "-b", "main");
  configure(dir, { "user.name": user[0], "user.email": user[1], ...config });
  if (files) {
    writeTree(dir, files);
    commitAll(dir, message);
  }
  return dir;
}
