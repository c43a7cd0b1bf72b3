// Runs the end-to-end suites (tests/*.test.mjs, or the files given): each suite in a process of
// its own, several side by side, then the suites listed in ALONE one after another with nothing
// beside them. A new suite runs side by side by default: the harness gives every suite its own app,
// browser, temp folders, display (scripts/with-xvfb), sound server and keyring, so only a suite
// that reaches past those (a machine-wide resource, a timing taken against an idle machine) is
// listed in ALONE, with the reason.
//
// TAVRO_E2E_JOBS: how many suites at once (default: the cores this process may use, at least 2).
import { readdirSync, statSync } from "node:fs";
import { availableParallelism } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { run } from "node:test";
import { spec, tap } from "node:test/reporters";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));

/** Suites that must not share the machine with another suite: file name, and why. */
const ALONE = new Map([]);

const jobs = Number(process.env.TAVRO_E2E_JOBS) || Math.max(2, availableParallelism());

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

// `suites`: suites that failed on their own, with no test of theirs failing (a hook or the body
// of a describe threw), which the tests' counts would not show.
const counts = { passed: 0, failed: 0, skipped: 0, suites: 0 };

/** Runs `group` with `concurrency` suites at a time through node's reporter. */
async function runGroup(group, concurrency) {
  if (group.length === 0) return;
  // A suite whose test timed out may leave work running (an app it started, a loop of rounds):
  // its process ends once its tests have, so one stuck suite cannot hold the whole run.
  const stream = run({ files: group, concurrency, forceExit: true });
  stream.on("test:pass", (t) => {
    if (t.details?.type === "suite") return;
    if (t.skip || t.todo) counts.skipped++;
    else counts.passed++;
  });
  stream.on("test:fail", (t) => {
    if (t.details?.type !== "suite") counts.failed++;
    else if (t.details.error?.failureType !== "subtestsFailed") counts.suites++;
  });
  const reporter = process.stdout.isTTY ? new spec() : tap;
  await new Promise((done, fail) => {
    const out = stream.compose(reporter);
    out.on("end", done);
    out.on("error", fail);
    out.pipe(process.stdout, { end: false });
  });
}

console.log(`# ${sideBySide.length} suites side by side, ${jobs} at a time; ${alone.length} alone`);
await runGroup(sideBySide, jobs);
await runGroup(alone, 1);
const suites = counts.suites > 0 ? `; suites failed in a hook or their set-up: ${counts.suites}` : "";
console.log(`e2e: ${counts.passed} passed, ${counts.failed} failed, ${counts.skipped} skipped${suites}`);
if (counts.failed > 0 || counts.suites > 0) process.exitCode = 1;
