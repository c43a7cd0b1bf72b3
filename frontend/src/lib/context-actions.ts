// Trimming of command output before it goes into a prompt for the AI: diffs lose their context
// lines; status, compiler, test, linter, package-manager and build logs keep their summaries and
// failures. The terminal itself always shows the whole output.

export type TrimCategory = "git" | "compilers" | "tests" | "linters" | "packages" | "builds";

export interface TrimResult {
  text: string;
  compressed: boolean;
  savedTokens: number;
  beforeTokens: number;
  category: TrimCategory | null;
}

/** About four characters per token. */
export function estimateTokens(text: string): number {
  return Math.ceil(text.length / 4);
}

/** A trimmer answers its shortened text, or null when the text is not its kind. */
type Trimmer = (text: string, lines: string[]) => string | null;

const ELLIPSIS = "\u2026";

function cut(text: string, max: number): string {
  return text.length > max ? text.slice(0, max) : text;
}

/** The `limit` most frequent keys, most frequent first (ties by first appearance), as "key (nx)". */
function topCounts(counts: Map<string, number>, limit: number): string {
  return [...counts]
    .sort((a, b) => b[1] - a[1])
    .slice(0, limit)
    .map(([key, n]) => `${key} (${n}x)`)
    .join(", ");
}

function bump(counts: Map<string, number>, key: string): void {
  counts.set(key, (counts.get(key) ?? 0) + 1);
}

// ---- unified diff ---------------------------------------------------------------------------------

const DIFF_HEADERS = ["index ", "--- ", "+++ ", "new file", "deleted file", "rename ", "similarity ", "Binary files ", "@@ "];
const DIFF_CHANGED_LINES_PER_FILE = 120;

function looksLikeDiff(text: string): boolean {
  const head = text.slice(0, 4000);
  if (/^diff --git /m.test(head)) return true;
  return /^--- \S/m.test(head) && /^\+\+\+ \S/m.test(head) && /^@@ /m.test(head);
}

const trimDiff: Trimmer = (text, lines) => {
  if (!looksLikeDiff(text)) return null;
  const out: string[] = [];
  let changed = 0;
  const closeFile = () => {
    const left = changed - DIFF_CHANGED_LINES_PER_FILE;
    if (left > 0) out.push(`(${ELLIPSIS} ${left} more changed lines in this file)`);
  };
  for (const line of lines) {
    if (line.startsWith("diff --git ")) {
      closeFile();
      changed = 0;
      out.push(line);
    } else if (DIFF_HEADERS.some((h) => line.startsWith(h))) {
      out.push(line);
    } else if (line.startsWith("+") || line.startsWith("-")) {
      changed += 1;
      if (changed <= DIFF_CHANGED_LINES_PER_FILE) out.push(line);
    }
  }
  closeFile();
  return out.join("\n");
};

// ---- git status -----------------------------------------------------------------------------------

const STATUS_HEAD = /^(On branch |HEAD detached|Your branch )/;
const STATUS_SECTIONS = ["Changes to be committed:", "Changes not staged for commit:", "Untracked files:", "Unmerged paths:"];
const STATUS_FILE = /^\t(?:(new file|modified|deleted|renamed|both modified|copied):\s+)?(.+)$/;

const trimGitStatus: Trimmer = (_text, lines) => {
  if (!STATUS_HEAD.test(lines[0] ?? "")) return null;
  if (!lines.some((l) => STATUS_SECTIONS.some((s) => l.startsWith(s)))) return null;
  const out: string[] = [];
  let inSection = false;
  for (const line of lines) {
    if (STATUS_HEAD.test(line)) {
      out.push(line.trim());
      inSection = false;
    } else if (STATUS_SECTIONS.some((s) => line.startsWith(s))) {
      out.push(line.trim());
      inSection = true;
    } else if (inSection) {
      if (line.trim() === "") {
        inSection = false;
        continue;
      }
      const file = STATUS_FILE.exec(line);
      if (file) out.push(file[1] ? `  ${file[1]}: ${file[2]!.trim()}` : `  ${file[2]!.trim()}`);
    } else if (line.startsWith("nothing to commit") || line.startsWith("no changes added")) {
      const use = line.indexOf(" (use ");
      out.push((use >= 0 ? line.slice(0, use) : line).trim());
    }
  }
  return out.join("\n");
};

// ---- TypeScript compiler errors -------------------------------------------------------------------

const TS_ERROR = /^(.+)\((\d+),(\d+)\): error (TS\d+): (.*)$/;
const TS_ENTRIES_PER_FILE = 4;

const trimTypeScript: Trimmer = (_text, lines) => {
  const errors = lines.flatMap((l) => {
    const m = TS_ERROR.exec(l);
    return m ? [{ file: m[1]!, line: m[2]!, code: m[4]!, message: m[5]! }] : [];
  });
  if (errors.length < 3) return null;
  const files = new Map<string, string[]>();
  const codes = new Map<string, number>();
  for (const e of errors) {
    const entries = files.get(e.file) ?? [];
    files.set(e.file, entries);
    if (entries.length < TS_ENTRIES_PER_FILE) entries.push(`  L${e.line}: ${e.code} ${cut(e.message, 140)}`);
    bump(codes, e.code);
  }
  const out = [`${errors.length} TypeScript errors in ${files.size} files`];
  for (const [file, entries] of files) {
    out.push(`${file}:`, ...entries);
    const all = lines.filter((l) => l.startsWith(`${file}(`)).length;
    if (all > entries.length) out.push(`  (${ELLIPSIS} ${all - entries.length} more)`);
  }
  out.push(`Top codes: ${topCounts(codes, 5)}`);
  return out.join("\n");
};

// ---- test runner summary --------------------------------------------------------------------------

const TEST_SUMMARY = /^\s*(?:Test Files|Tests|Test Suites|Snapshots):?\s+.*\d/;
const TEST_TIMING = /^\s*(?:Duration|Start at)\s/;
const TEST_FAILED = /\b0*[1-9]\d* failed\b/;
const TEST_FAILURE_START = /(?:^|\s)(?:FAIL|✗|×|✘)\s/;
const TEST_FAILURE_DETAIL = /AssertionError|Expected|Received|expect\(|at .+:\d+/;

const trimTestSummary: Trimmer = (text, lines) => {
  if (!lines.some((l) => TEST_SUMMARY.test(l))) return null;
  const failed = TEST_FAILED.test(text);
  const out: string[] = [];
  let inFailure = false;
  for (const line of lines) {
    if (TEST_SUMMARY.test(line) || TEST_TIMING.test(line)) {
      out.push(line.trimEnd());
      inFailure = false;
    } else if (failed && (TEST_FAILURE_START.test(line) || /^⎯{3,}/.test(line.trim()))) {
      out.push(line);
      inFailure = true;
    } else if (inFailure) {
      const blank = line.trim() === "";
      if (blank || line.startsWith("  ") || line.startsWith("\t") || TEST_FAILURE_DETAIL.test(line)) {
        if (!blank) out.push(line);
      } else {
        inFailure = false;
      }
    }
  }
  return out.length > 0 ? out.join("\n") : null;
};

// ---- compiler diagnostics with location arrows ----------------------------------------------------

const DIAGNOSTIC = /^(error|warning)(?:\[(E\d+)\])?: (.*)$/;
const LOCATION = /^\s*-->\s+(.+):(\d+):(\d+)\s*$/;
const DIAGNOSTICS_SHOWN = 40;

const trimDiagnostics: Trimmer = (_text, lines) => {
  const found: Array<{ kind: string; code: string | undefined; message: string; file: string; line: string; location: string }> = [];
  lines.forEach((l, i) => {
    const d = DIAGNOSTIC.exec(l);
    if (!d) return;
    for (const next of lines.slice(i + 1, i + 4)) {
      const loc = LOCATION.exec(next);
      if (!loc) continue;
      found.push({ kind: d[1]!, code: d[2], message: d[3]!, file: loc[1]!, line: loc[2]!, location: `${loc[1]}:${loc[2]}:${loc[3]}` });
      return;
    }
  });
  if (found.length < 2) return null;
  const errors = found.filter((d) => d.kind === "error").length;
  const files = new Set(found.map((d) => d.location.slice(0, d.location.indexOf(":"))));
  const out = [`${errors} errors, ${found.length - errors} warnings in ${files.size} files`];
  for (const d of found.slice(0, DIAGNOSTICS_SHOWN)) {
    out.push(`${d.file}:${d.line} ${d.kind}${d.code ? `[${d.code}]` : ""}: ${cut(d.message, 140)}`);
  }
  if (found.length > DIAGNOSTICS_SHOWN) out.push(`(${ELLIPSIS} ${found.length - DIAGNOSTICS_SHOWN} more)`);
  out.push(...lines.filter((l) => l.startsWith("error: could not compile")).slice(0, 3));
  return out.join("\n");
};

// ---- linter report --------------------------------------------------------------------------------

const PROBLEM = /^\s+\d+:\d+\s+(error|warning)\s+.+?\s+(\S+)\s*$/;
const PROBLEM_TOTAL = /^(?:✖|x) \d+ problems?/;

const trimLinter: Trimmer = (_text, lines) => {
  if (!lines.some((l) => PROBLEM.test(l))) return null;
  const files = new Map<string, { errors: number; warnings: number }>();
  const rules = new Map<string, number>();
  let current: string | null = null;
  for (const line of lines) {
    const p = PROBLEM.exec(line);
    if (p) {
      if (current === null) continue;
      const counts = files.get(current) ?? { errors: 0, warnings: 0 };
      files.set(current, counts);
      if (p[1] === "error") counts.errors += 1;
      else counts.warnings += 1;
      bump(rules, p[2]!);
    } else if (line.trim() !== "" && !/^\s/.test(line)) {
      current = line.trim();
    }
  }
  if (files.size === 0) return null;
  const out = [...files].map(([file, c]) => `${file}: ${c.errors} errors, ${c.warnings} warnings`);
  out.push(`Top rules: ${topCounts(rules, 5)}`);
  out.push(...lines.filter((l) => PROBLEM_TOTAL.test(l.trim())).slice(0, 2));
  return out.join("\n");
};

// ---- package manager log --------------------------------------------------------------------------

const PACKAGE_ACCEPTED = [/^(?:added|removed|changed|updated) \d+ packages?/, /^Packages: \+\d+/, /^Done in \d/, /audited \d+ packages?/];
const PACKAGE_NOISE = [/^Progress: /, /^⸨/, /^(?:\d+ )?packages? (?:are|is) looking for funding/, /^run `npm fund`/, /^npm notice /];
const PACKAGE_KEPT = [/vulnerabilit|severity|npm audit/i, /^(?:npm )?(?:WARN|ERR!|warning|error)/i];

function isPackageLine(line: string): boolean {
  return PACKAGE_ACCEPTED.some((re) => re.test(line));
}

const trimPackages: Trimmer = (_text, lines) => {
  const trimmed = lines.map((l) => l.trim());
  if (!trimmed.some(isPackageLine)) return null;
  const deprecated: string[] = [];
  const kept: string[] = [];
  for (const line of trimmed) {
    if (line === "" || PACKAGE_NOISE.some((re) => re.test(line))) continue;
    if (/deprecated/i.test(line)) deprecated.push(line);
    else if (isPackageLine(line) || PACKAGE_KEPT.some((re) => re.test(line))) kept.push(line);
  }
  if (kept.length === 0) return null;
  if (deprecated.length > 0) {
    const listed = deprecated.length <= 3 ? `: ${cut(deprecated.join("; "), 300)}` : "";
    kept.unshift(`${deprecated.length} deprecated packages${listed}`);
  }
  return kept.join("\n");
};

// ---- build log ------------------------------------------------------------------------------------

const BUILD_MARKERS = [/✓ built in /, /Compiled successfully/, /▲\s+Next\.js/, /creating an optimized production build/i];
const BUILD_ASSET = /^\s*(?:dist\/\S+|\.\S*\/\S*)\s+[\d.]+ ?k?B(?:\s*[│|].*)?\s*$/;
const BUILD_MIN_ASSETS = 8;

const trimBuild: Trimmer = (text, lines) => {
  if (!BUILD_MARKERS.some((re) => re.test(text))) return null;
  const assets = lines.filter((l) => BUILD_ASSET.test(l)).length;
  if (assets < BUILD_MIN_ASSETS) return null;
  const out: string[] = [];
  let first = true;
  for (const line of lines) {
    if (!BUILD_ASSET.test(line)) out.push(line);
    else if (first) {
      out.push(`(${assets} build assets — list omitted)`);
      first = false;
    }
  }
  return out.join("\n");
};

// ---- the function ---------------------------------------------------------------------------------

const TRIMMERS: ReadonlyArray<[Trimmer, TrimCategory]> = [
  [trimDiff, "git"],
  [trimGitStatus, "git"],
  [trimTypeScript, "compilers"],
  [trimTestSummary, "tests"],
  [trimDiagnostics, "compilers"],
  [trimLinter, "linters"],
  [trimPackages, "packages"],
  [trimBuild, "builds"],
];

/**
 * The output shortened to what matters for a prompt. The first trimmer that recognises the
 * text decides; its result is used only when it is shorter by estimate. Never throws.
 */
export function trimOutputForAi(text: string): TrimResult {
  const beforeTokens = estimateTokens(text);
  const unchanged: TrimResult = { text, compressed: false, savedTokens: 0, beforeTokens, category: null };
  if (text === "" || text.includes("[RTK:")) return unchanged;
  const lines = text.split("\n");
  for (const [trimmer, category] of TRIMMERS) {
    let out: string | null;
    try {
      out = trimmer(text, lines);
    } catch {
      out = null;
    }
    if (out === null) continue;
    const after = estimateTokens(out);
    if (after >= beforeTokens) return unchanged;
    return { text: out, compressed: true, savedTokens: beforeTokens - after, beforeTokens, category };
  }
  return unchanged;
}
