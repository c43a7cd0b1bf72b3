import { describe, expect, it } from "vitest";
import { estimateTokens, trimOutputForAi } from "./context-actions";

const lines = (...l: string[]) => l.join("\n");
const repeat = (n: number, f: (i: number) => string) => Array.from({ length: n }, (_, i) => f(i));

const GIT_STATUS = lines(
  "On branch main",
  "Your branch is up to date with 'origin/main'.",
  "",
  "Changes to be committed:",
  '  (use "git restore --staged <file>..." to unstage)',
  "\tnew file:   src/new.ts",
  "\trenamed:    a.txt -> b.txt",
  "",
  "Changes not staged for commit:",
  '  (use "git add <file>..." to update what will be committed)',
  '  (use "git restore <file>..." to discard changes in working directory)',
  "\tmodified:   src/app.ts",
  "\tdeleted:    old.md",
  "",
  "Untracked files:",
  '  (use "git add <file>..." to include in what will be committed)',
  "\tnotes/",
  "",
  'no changes added to commit (use "git add" and/or "git commit -a")',
);

const TSC = lines(
  "src/app.ts(12,5): error TS2322: Type 'string' is not assignable to type 'number'.",
  "src/app.ts(20,1): error TS2304: Cannot find name 'foo'.",
  "src/app.ts(21,1): error TS2304: Cannot find name 'bar'.",
  "src/app.ts(22,1): error TS2304: Cannot find name 'baz'.",
  "src/app.ts(23,1): error TS2304: Cannot find name 'qux'.",
  "src/app.ts(24,1): error TS2304: Cannot find name 'quux'.",
  `src/lib/util.ts(3,10): error TS7006: Parameter 'x' implicitly has an 'any' type. ${"long ".repeat(40)}`,
  "",
  "Found 7 errors in 2 files.",
);

const VITEST_FAILED = lines(
  "",
  " RUN  v3.2.4 /home/me/project",
  "",
  " ✓ src/ok.test.ts (3 tests) 4ms",
  " ❯ src/math.test.ts (2 tests | 1 failed) 7ms",
  "   × adds > carries 5ms",
  "     → expected 5 to be 4",
  "",
  "⎯⎯⎯⎯⎯⎯⎯ Failed Tests 1 ⎯⎯⎯⎯⎯⎯⎯",
  "",
  " FAIL  src/math.test.ts > adds > carries",
  "AssertionError: expected 5 to be 4 // Object.is equality",
  "",
  "- Expected",
  "+ Received",
  "",
  " ❯ src/math.test.ts:8:19",
  "      6|   it('carries', () => {",
  "      7|     expect(add(2, 2)).toBe(4);",
  "",
  "⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯[1/1]⎯",
  "",
  " Test Files  1 failed | 1 passed (2)   ",
  "      Tests  1 failed | 4 passed (5)",
  "   Start at  10:21:03",
  "   Duration  412ms (transform 40ms, setup 0ms, collect 60ms, tests 11ms)",
  "",
);

const VITEST_PASSED = lines(
  " RUN  v3.2.4 /home/me/project",
  "",
  ...repeat(12, (i) => ` ✓ src/part${i}.test.ts (4 tests) ${i + 2}ms`),
  "",
  " Test Files  12 passed (12)",
  "      Tests  48 passed | 0 failed (48)",
  "   Start at  10:21:03",
  "   Duration  1.41s (transform 400ms, setup 0ms, collect 600ms, tests 110ms)",
);

const JEST_FAILED = lines(
  " FAIL  src/sum.test.js",
  "  ● sum › adds",
  "",
  "    expect(received).toBe(expected) // Object.is equality",
  "",
  "    Expected: 4",
  "    Received: 5",
  "",
  "      at Object.toBe (src/sum.test.js:4:21)",
  "",
  " PASS  src/other.test.js",
  ...repeat(6, (i) => `  ✓ other case ${i} (${i + 1} ms)`),
  "",
  "Test Suites: 1 failed, 1 passed, 2 total",
  "Tests:       1 failed, 7 passed, 8 total",
  "Snapshots:   0 total",
  "Time:        0.512 s",
  "Ran all test suites.",
);

const PNPM = lines(
  "Packages: +120",
  "++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++",
  "Progress: resolved 120, reused 118, downloaded 2, added 120, done",
  " WARN  deprecated rimraf@3.0.2: Rimraf versions prior to v4 are no longer supported",
  "",
  "dependencies:",
  "+ react 18.3.1",
  "+ react-dom 18.3.1",
  "",
  "Done in 3.2s",
);

const RUSTC = lines(
  "   Compiling demo v0.1.0 (/home/me/demo)",
  "warning: unused variable: `x`",
  " --> src/main.rs:2:9",
  "  |",
  "2 |     let x = 5;",
  "  |         ^ help: if this is intentional, prefix it with an underscore: `_x`",
  "  |",
  "  = note: `#[warn(unused_variables)]` on by default",
  "",
  "error[E0308]: mismatched types",
  " --> src/lib.rs:10:18",
  "   |",
  "10 |     let n: u32 = \"five\";",
  "   |            ---   ^^^^^^ expected `u32`, found `&str`",
  "   |            |",
  "   |            expected due to this",
  "",
  "error: aborting due to 1 previous error; 1 warning emitted",
  "",
  "For more information about this error, try `rustc --explain E0308`.",
  "error: could not compile `demo` (bin \"demo\") due to 1 previous error; 1 warning emitted",
);

const ESLINT = lines(
  "",
  "/home/me/project/src/app.ts",
  "   3:10  error    'unused' is defined but never used       @typescript-eslint/no-unused-vars",
  "  14:3   warning  Unexpected console statement             no-console",
  "  20:7   error    'other' is assigned a value but never used  @typescript-eslint/no-unused-vars",
  "",
  "/home/me/project/src/util.ts",
  "  1:1  error  Unexpected var, use let or const instead  no-var",
  "",
  "✖ 4 problems (3 errors, 1 warning)",
  "  1 error and 0 warnings potentially fixable with the `--fix` option.",
  "",
);

const NPM = lines(
  "npm WARN deprecated inflight@1.0.6: This module is not supported, and leaks memory.",
  "npm WARN deprecated glob@7.2.3: Glob versions prior to v9 are no longer supported",
  "",
  "added 312 packages, and audited 313 packages in 9s",
  "",
  "58 packages are looking for funding",
  "  run `npm fund` for details",
  "",
  "2 moderate severity vulnerabilities",
  "",
  "To address all issues, run:",
  "  npm audit fix",
  "",
  "Run `npm audit` for details.",
  "npm notice New minor version of npm available! 10.2.4 -> 10.8.1",
);

const VITE_HEAD = [
  "> app@0.1.0 build",
  "> vite build",
  "",
  "vite v5.4.2 building for production...",
  "transforming...",
  "✓ 1204 modules transformed.",
  "rendering chunks...",
  "computing gzip size...",
];

const VITE_BUILD = (assets: number) =>
  lines(
    ...VITE_HEAD,
    ...repeat(assets, (i) => `dist/assets/chunk-${i}-B3x9kQ.js   ${(i + 1) * 12.5} kB │ gzip: ${(i + 1) * 4.1} kB`),
    "✓ built in 4.21s",
  );

function diffOf(added: number): string {
  return lines(
    "diff --git a/src/big.ts b/src/big.ts",
    "new file mode 100644",
    "index 0000000..3b18e51",
    "--- /dev/null",
    "+++ b/src/big.ts",
    `@@ -0,0 +1,${added} @@`,
    ...repeat(added, (i) => `+export const value${i} = ${i};`),
  );
}

describe("trimOutputForAi", () => {
  it.each<[string, string, string, string]>([
    [
      "git status with staged, unstaged and untracked files",
      GIT_STATUS,
      "git",
      lines(
        "On branch main",
        "Your branch is up to date with 'origin/main'.",
        "Changes to be committed:",
        "  new file: src/new.ts",
        "  renamed: a.txt -> b.txt",
        "Changes not staged for commit:",
        "  modified: src/app.ts",
        "  deleted: old.md",
        "Untracked files:",
        "  notes/",
        "no changes added to commit",
      ),
    ],
    [
      "TypeScript errors",
      TSC,
      "compilers",
      lines(
        "7 TypeScript errors in 2 files",
        "src/app.ts:",
        "  L12: TS2322 Type 'string' is not assignable to type 'number'.",
        "  L20: TS2304 Cannot find name 'foo'.",
        "  L21: TS2304 Cannot find name 'bar'.",
        "  L22: TS2304 Cannot find name 'baz'.",
        "  (… 2 more)",
        "src/lib/util.ts:",
        `  L3: TS7006 ${`Parameter 'x' implicitly has an 'any' type. ${"long ".repeat(40)}`.slice(0, 140)}`,
        "Top codes: TS2304 (5x), TS2322 (1x), TS7006 (1x)",
      ),
    ],
    [
      "a failed vitest run",
      VITEST_FAILED,
      "tests",
      lines(
        "   × adds > carries 5ms",
        "     → expected 5 to be 4",
        "⎯⎯⎯⎯⎯⎯⎯ Failed Tests 1 ⎯⎯⎯⎯⎯⎯⎯",
        " FAIL  src/math.test.ts > adds > carries",
        "AssertionError: expected 5 to be 4 // Object.is equality",
        "- Expected",
        "+ Received",
        "⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯⎯[1/1]⎯",
        " Test Files  1 failed | 1 passed (2)",
        "      Tests  1 failed | 4 passed (5)",
        "   Start at  10:21:03",
        "   Duration  412ms (transform 40ms, setup 0ms, collect 60ms, tests 11ms)",
      ),
    ],
    [
      "a passing run keeps its summary, start and duration",
      VITEST_PASSED,
      "tests",
      lines(
        " Test Files  12 passed (12)",
        "      Tests  48 passed | 0 failed (48)",
        "   Start at  10:21:03",
        "   Duration  1.41s (transform 400ms, setup 0ms, collect 600ms, tests 110ms)",
      ),
    ],
    [
      "a failed jest run",
      JEST_FAILED,
      "tests",
      lines(
        " FAIL  src/sum.test.js",
        "  ● sum › adds",
        "    expect(received).toBe(expected) // Object.is equality",
        "    Expected: 4",
        "    Received: 5",
        "      at Object.toBe (src/sum.test.js:4:21)",
        "Test Suites: 1 failed, 1 passed, 2 total",
        "Tests:       1 failed, 7 passed, 8 total",
        "Snapshots:   0 total",
      ),
    ],
    [
      "rustc diagnostics",
      RUSTC,
      "compilers",
      lines(
        "1 errors, 1 warnings in 2 files",
        "src/main.rs:2 warning: unused variable: `x`",
        "src/lib.rs:10 error[E0308]: mismatched types",
        'error: could not compile `demo` (bin "demo") due to 1 previous error; 1 warning emitted',
      ),
    ],
    [
      "an eslint report",
      ESLINT,
      "linters",
      lines(
        "/home/me/project/src/app.ts: 2 errors, 1 warnings",
        "/home/me/project/src/util.ts: 1 errors, 0 warnings",
        "Top rules: @typescript-eslint/no-unused-vars (2x), no-console (1x), no-var (1x)",
        "✖ 4 problems (3 errors, 1 warning)",
      ),
    ],
    [
      "an npm install",
      NPM,
      "packages",
      lines(
        "2 deprecated packages: npm WARN deprecated inflight@1.0.6: This module is not supported, and leaks memory.; npm WARN deprecated glob@7.2.3: Glob versions prior to v9 are no longer supported",
        "added 312 packages, and audited 313 packages in 9s",
        "2 moderate severity vulnerabilities",
        "npm audit fix",
        "Run `npm audit` for details.",
      ),
    ],
    [
      "a pnpm install",
      PNPM,
      "packages",
      lines(
        "1 deprecated packages: WARN  deprecated rimraf@3.0.2: Rimraf versions prior to v4 are no longer supported",
        "Packages: +120",
        "Done in 3.2s",
      ),
    ],
    [
      "a vite build with 8 assets",
      VITE_BUILD(8),
      "builds",
      lines(
        ...VITE_HEAD,
        "(8 build assets — list omitted)",
        "✓ built in 4.21s",
      ),
    ],
  ])("%s", (_name, input, category, expected) => {
    const r = trimOutputForAi(input);
    expect(r.text).toBe(expected);
    expect(r).toMatchObject({ compressed: true, category, beforeTokens: estimateTokens(input) });
    expect(r.savedTokens).toBe(estimateTokens(input) - estimateTokens(expected));
  });

  it("keeps 120 changed lines of a file in a diff and counts the rest", () => {
    const r = trimOutputForAi(diffOf(130));
    const out = r.text.split("\n");
    expect(r.category).toBe("git");
    expect(out.slice(0, 6)).toEqual(diffOf(130).split("\n").slice(0, 6));
    expect(out.slice(6, -1)).toEqual(repeat(120, (i) => `+export const value${i} = ${i};`));
    expect(out.at(-1)).toBe("(… 10 more changed lines in this file)");
  });

  it("drops a diff's context lines and closes each file on its own", () => {
    const input = lines(
      "diff --git a/a.txt b/a.txt",
      "index 1..2 100644",
      "--- a/a.txt",
      "+++ b/a.txt",
      "@@ -1,5 +1,5 @@",
      " context one",
      " context two",
      "-old",
      "+new",
      " context three",
      "diff --git a/b.txt b/b.txt",
      "deleted file mode 100644",
      "Binary files a/b.txt and /dev/null differ",
    );
    expect(trimOutputForAi(input).text).toBe(
      lines(
        "diff --git a/a.txt b/a.txt",
        "index 1..2 100644",
        "--- a/a.txt",
        "+++ b/a.txt",
        "@@ -1,5 +1,5 @@",
        "-old",
        "+new",
        "diff --git a/b.txt b/b.txt",
        "deleted file mode 100644",
        "Binary files a/b.txt and /dev/null differ",
      ),
    );
  });

  it.each<[string, string]>([
    ["empty", ""],
    ["already trimmed", `${GIT_STATUS}\n[RTK: trimmed]`],
    ["two TypeScript errors", TSC.split("\n").slice(0, 2).join("\n")],
    ["a clean git status", lines("On branch main", "Your branch is up to date with 'origin/main'.", "", "nothing to commit, working tree clean")],
    ["a build with 7 assets", VITE_BUILD(7)],
    ["plain output", lines("hello", "world")],
    ["a linter-like line before any file", "  1:1  error  bad  rule"],
  ])("leaves %s unchanged", (_name, input) => {
    expect(trimOutputForAi(input)).toEqual({ text: input, compressed: false, savedTokens: 0, beforeTokens: estimateTokens(input), category: null });
  });

  it("three TypeScript errors are trimmed where two are not", () => {
    expect(trimOutputForAi(TSC.split("\n").slice(0, 3).join("\n") + "\n" + "x".repeat(400)).category).toBe("compilers");
  });

  it("stops at the first trimmer that accepts, even when it saves nothing", () => {
    // A diff keeps every changed line; the TypeScript trimmer would have cut the messages.
    const long = "y".repeat(300);
    const input = lines(
      "diff --git a/log b/log",
      "--- a/log",
      "+++ b/log",
      "@@ -0,0 +1,3 @@",
      ...repeat(3, (i) => `+src/a.ts(${i + 1},1): error TS2304: ${long}`),
    );
    expect(trimOutputForAi(input.replace(/^diff.*\n|^---.*\n|^\+\+\+.*\n|^@@.*\n/gm, "")).compressed).toBe(true);
    expect(trimOutputForAi(input)).toMatchObject({ text: input, compressed: false, category: null });
  });
});
