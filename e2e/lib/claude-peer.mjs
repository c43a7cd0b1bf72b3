// The real claude program of the tests (tests/peers/<name>) and the stand-in of the model API it
// talks to (tests/peers/claude/model-server.mjs on 127.0.0.1), for the tests of chat turns.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before } from "node:test";
import { setTimeout as delay } from "node:timers/promises";
import { repoRoot } from "./harness.mjs";

const peers = join(repoRoot, "tests", "peers");

/** Installs the peer `name` from its lock file (nothing when it is current). */
export function installPeer(name) {
  const installed = spawnSync(join(peers, "install"), [name], { stdio: "inherit" });
  assert.equal(installed.status, 0, `installing the ${name} peer failed`);
}

/** Starts the model stand-in and answers its port; it ends when its standard input closes. */
export async function startModelServer() {
  const child = spawn("node", [join(peers, "claude", "model-server.mjs")], { stdio: ["pipe", "pipe", "ignore"] });
  const port = await new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      const m = /PORT (\d+)\n/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    child.once("exit", (code) => reject(new Error(`model stand-in exited with ${code}`)));
  });
  return { port, stop: () => child.stdin.end() };
}

/**
 * For the suite it is called in: installs the peer `name` and starts the model stand-in before
 * the suite's tests, and stops the stand-in after them. `env()` is peerEnv of the two.
 */
export function usePeerModel(name) {
  let model;
  before(async () => {
    installPeer(name);
    model = await startModelServer();
  });
  after(() => model?.stop());
  return { env: () => peerEnv(name, model.port) };
}

/** The environment that makes the app run the peer `name` against the stand-in on `port`. */
export function peerEnv(name, port) {
  return {
    PATH: `${join(peers, name, "node_modules", ".bin")}:${process.env.PATH}`,
    ANTHROPIC_BASE_URL: `http://127.0.0.1:${port}`,
    ANTHROPIC_API_KEY: "sk-ant-test-not-a-real-key",
    CLAUDE_CODE_MAX_RETRIES: "0",
    DISABLE_TELEMETRY: "1",
    CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: "1",
  };
}

/** The processes one of whose arguments `matches` (a string it equals, or a test). */
export function processesWithArgument(matches) {
  const test = typeof matches === "function" ? matches : (arg) => arg === matches;
  const out = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readFileSync(`/proc/${name}/cmdline`, "utf8").split("\0").some(test)) out.push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

/** Waits for `fn` to hold, looking again every 50 ms, failing after `timeoutMs`. */
export async function until(what, fn, timeoutMs = 20_000) {
  const end = Date.now() + timeoutMs;
  while (!fn()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await delay(50);
  }
}
