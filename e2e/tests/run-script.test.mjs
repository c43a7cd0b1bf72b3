// The end-to-end runner (e2e/run.mjs) on small suites of its own: whatever way a suite fails, the
// run fails, so `make test` never reports a failed suite as a success.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, describe, it } from "node:test";
import { repoRoot, tempDir } from "../lib/harness.mjs";

const RUNNER = join(repoRoot, "e2e", "run.mjs");
// Without the mark node's runner sets for the processes it runs, which would make the runner under
// test skip its files as a recursive run.
const { NODE_TEST_CONTEXT: _, ...ENV } = process.env;

// [what the suite does, its body, whether the run must fail]
const CASES = [
  ["passes", `it("passes", () => {});`, false],
  ["skips as a whole", `describe("skipped", { skip: "not here" }, () => { it("x", () => {}); });`, false],
  ["fails a test", `it("fails", () => assert.fail("no"));`, true],
  ["fails in an after hook, its tests passed", `describe("s", () => { after(() => assert.fail("no")); it("passes", () => {}); });`, true],
  ["fails in a before hook", `describe("s", () => { before(() => assert.fail("no")); it("never runs", () => {}); });`, true],
  ["throws in the body of its describe", `describe("s", () => { throw new Error("no"); });`, true],
  ["throws as it loads", `throw new Error("no");`, true],
];

describe("the end-to-end runner", () => {
  const dir = tempDir("e2e-runner");
  after(() => dir.remove());

  for (const [what, body, fails] of CASES) {
    it(`${fails ? "fails" : "passes"} a run whose suite ${what}`, () => {
      const file = join(dir.dir, `${what.replace(/\W+/g, "-")}.test.mjs`);
      writeFileSync(file, `import assert from "node:assert/strict";\nimport { after, before, describe, it } from "node:test";\n${body}\n`);
      const run = spawnSync(process.execPath, [RUNNER, file], { encoding: "utf8", env: { ...ENV, TAVRO_E2E_JOBS: "1" } });
      assert.equal(run.status, fails ? 1 : 0, run.stdout + run.stderr);
    });
  }
});
