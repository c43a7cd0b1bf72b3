// Runs the end-to-end suites (tests/*.test.mjs, or the files given): each suite in a node process
// of its own that runs the file's tests itself and writes TAP, several side by side, then the
// suites listed in ALONE one after another with nothing beside them. A new suite runs side by
// side by default: the harness gives every suite its own app, browser, temp folders, display
// (scripts/with-xvfb), sound server and keyring, so only a suite that reaches past those (a
// machine-wide resource, a timing taken against an idle machine) is listed in ALONE, with the
// reason.
//
// The suites are not run through node's own multi-file runner: its parent process reads the
// files' results as a binary stream and, on a stream that ends inside a message, loops for ever,
// which held a whole run. A suite here is plain text; its exit status says whether it passed.
//
// TAVRO_E2E_JOBS: how many suites at once (default: the cores this process may use, at least 2).
// TAVRO_E2E_SUITE_LIMIT_MS: how long one suite may take before it is stopped as failed (30 min).
import { spawn } from "node:child_process";
import { readdirSync, statSync } from "node:fs";
import { availableParallelism } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));

/** Suites that must not share the machine with another suite: file name, and why. */
const ALONE = new Map([]);

const jobs = Number(process.env.TAVRO_E2E_JOBS) || Math.max(2, availableParallelism());
const suiteLimitMs = Number(process.env.TAVRO_E2E_SUITE_LIMIT_MS) || 30 * 60_000;

const given = process.argv.slice(2).map((f) => resolve(f));
const files = given.length > 0 ? given : readdirSync(join(here, "tests")).filter((f) => f.endsWith(".test.mjs")).map((f) => join(here, "tests", f));
for (const name of ALONE.keys()) {
  if (given.length === 0 && !files.some((f) => basename(f) === name)) throw new Error(`run.mjs lists ${name} in ALONE, but there is no tests/${name}`);
}
// The longest suites start first, so that the last to end is a short one: the larger file first,
// a rough stand-in for its length.
const bySize = (a, b) => statSync(b).size - statSync(a).size;
const sideBySide = files.filter((f) => !ALONE.has(basename(f))).sort(bySize);
const alone = files.filter((f) => ALONE.has(basename(f)));

// `suites`: suites that failed with no failing test of their own (a hook or the body of a describe
// threw, the file did not load, the process died or ran out of time).
const counts = { passed: 0, failed: 0, skipped: 0, suites: 0 };
// The process groups of the suites still running, ended with the run.
const running = new Set();

/** The number after `# <name> ` in the TAP summary at the end, or null when it is missing. */
function summary(out, name) {
  const m = [...out.matchAll(new RegExp(`^# ${name} (\\d+)$`, "gm"))].at(-1);
  return m ? Number(m[1]) : null;
}

/** Runs one suite file and prints its TAP once it has ended. */
function runSuite(file) {
  return new Promise((done) => {
    // Not the mark of node's runner, which would make the file wait for a parent that is not there.
    const { NODE_TEST_CONTEXT: _, ...env } = process.env;
    // A suite whose test timed out may leave work running (an app it started, a loop of rounds):
    // its process ends once its tests have, so one stuck suite cannot hold the whole run.
    const child = spawn(process.execPath, ["--test-reporter=tap", "--test-force-exit", file], { cwd: here, env, stdio: ["ignore", "pipe", "pipe"], detached: true });
    running.add(child.pid);
    let out = "";
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (out += d));
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {
        // already gone
      }
    }, suiteLimitMs);
    child.on("close", (code, signal) => {
      clearTimeout(timer);
      running.delete(child.pid);
      const pass = summary(out, "pass") ?? 0;
      const fail = (summary(out, "fail") ?? 0) + (summary(out, "cancelled") ?? 0);
      counts.passed += pass;
      counts.failed += fail;
      counts.skipped += (summary(out, "skipped") ?? 0) + (summary(out, "todo") ?? 0);
      const failedAlone = (code !== 0 || signal !== null) && fail === 0;
      if (failedAlone) counts.suites++;
      const why = timedOut ? `stopped after ${suiteLimitMs} ms` : failedAlone ? `exit ${code ?? signal}` : null;
      process.stdout.write(`# suite ${basename(file)}\n${out}${out.endsWith("\n") ? "" : "\n"}${why ? `# suite ${basename(file)} failed: ${why}\n` : ""}`);
      done();
    });
  });
}

/** Runs `group` with `concurrency` suites at a time. */
async function runGroup(group, concurrency) {
  const queue = [...group];
  const worker = async () => {
    while (queue.length > 0) await runSuite(queue.shift());
  };
  await Promise.all(Array.from({ length: Math.min(concurrency, queue.length) }, worker));
}

const endAll = () => {
  for (const pid of running) {
    try {
      process.kill(-pid, "SIGKILL");
    } catch {
      // already gone
    }
  }
};
process.on("exit", endAll);
for (const sig of ["SIGINT", "SIGTERM"]) {
  process.on(sig, () => {
    endAll();
    process.exit(1);
  });
}

console.log(`# ${sideBySide.length} suites side by side, ${jobs} at a time; ${alone.length} alone`);
await runGroup(sideBySide, jobs);
await runGroup(alone, 1);
const suites = counts.suites > 0 ? `; suites failed in a hook, their set-up or their process: ${counts.suites}` : "";
console.log(`e2e: ${counts.passed} passed, ${counts.failed} failed, ${counts.skipped} skipped${suites}`);
if (counts.failed > 0 || counts.suites > 0) process.exitCode = 1;
