import { beforeEach, describe, expect, it, vi } from "vitest";
import { sharedNative as fake } from "../../lib/testing/fake-native";
import { LOCAL_WORKSPACE_ENV, workspaceStore } from "../../lib/workspace-store";
import { conflictLabels, conflictSideNames, hasConflictMarkers, parseConflicts, resolveConflicts } from "./conflicts";
import { status } from "../testing/fixtures";
import { clearDiffCache, DIFF_CACHE_SIZE, dropPath, dropRepo, getCached, loadWorkingDiff, workingKey } from "./diff-cache";
import { imageMediaType, sizeText } from "./image-compare";
import { blockRanges, hasTextChanges, type LineOp, lineDiff, patchCounts, splitLines } from "./line-diff";
import { eachAnswer } from "../../lib/testing/cases";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

/** Ops as "  text", "- text", "+ text" with their line numbers. */
const show = (ops: LineOp[]) =>
  ops.map((op) =>
    op.kind === "ctx" ? `${op.oldLine},${op.newLine}   ${op.text}` : op.kind === "del" ? `${op.oldLine},- - ${op.text}` : `-,${op.newLine} + ${op.text}`,
  );

describe("line diff", () => {
  eachAnswer("splits %j into %j (%s)", splitLines, [
    ["", [], "no lines"],
    ["a\nb\n", ["a", "b"], "final line feed"],
    ["a\nb", ["a", "b"], "no final line feed"],
    ["a\r\nb\r\n", ["a\r", "b\r"], "carriage returns stay"],
    ["\n", [""], "one empty line"],
  ]);

  it("keeps everything but a changed last line as context", () => {
    expect(show(lineDiff("a\nb\nc\n", "a\nb\nC\n"))).toEqual(["1,1   a", "2,2   b", "3,- - c", "-,3 + C"]);
  });

  it("shows a new file as additions with no old numbers", () => {
    expect(show(lineDiff("", "x\ny\n"))).toEqual(["-,1 + x", "-,2 + y"]);
  });

  it("aligns the changed middle on its common lines, deletions before additions", () => {
    expect(show(lineDiff("h\na\nb\nc\nt\n", "h\nb\nx\nc\nt\n"))).toEqual([
      "1,1   h",
      "2,- - a",
      "3,2   b",
      "-,3 + x",
      "4,4   c",
      "5,5   t",
    ]);
  });

  it("sees a change of line endings", () => {
    expect(hasTextChanges(lineDiff("a\r\n", "a\n"))).toBe(true);
    expect(hasTextChanges(lineDiff("a\n", "a"))).toBe(false);
  });

  it("gives up aligning above four million table cells", () => {
    const old = Array.from({ length: 2001 }, (_, i) => `o${i}\nsame`).join("\n");
    const next = Array.from({ length: 2001 }, (_, i) => `n${i}\nsame`).join("\n");
    const ops = lineDiff(old, next);
    const kinds = ops.map((o) => o.kind);
    // One block of deletions, then one of additions: no "same" line was aligned in between.
    expect(kinds.indexOf("add")).toBe(kinds.lastIndexOf("del") + 1);
    expect(kinds.filter((k) => k === "ctx")).toEqual(["ctx"]);
  });

  it("maps an addition at the end to whole new lines, not to the line before it", () => {
    expect(blockRanges(lineDiff("a\nb\n", "a\nb\nc\nd\n"), "a\nb\n", "a\nb\nc\nd\n")).toEqual([{ fromA: 4, toA: 4, fromB: 4, toB: 8 }]);
  });

  it("maps changed blocks to ranges whose unchanged text reads the same on both sides", () => {
    const cases: Array<[string, string]> = [
      ["a\nb\nc\n", "a\nB\nc\n"],
      ["a\nb\n", "a\n"],
      ["a\n", "a\nb\nc"],
      ["x", "y"],
      ["", "n\n"],
      ["a\nb\nc\nd\n", "z\nb\nc\nq"],
      ["keep\n", "new\nkeep\n"],
      ["x", "x\ny\n"],
      ["x\ny\n", "x"],
      ["x\n", "x\ny"],
      ["x\ny", "x\nz\n"],
      ["a\r\nb\r\n", "a\r\nB\r\n"],
    ];
    for (const [old, next] of cases) {
      const a = old;
      const b = next;
      const ranges = blockRanges(lineDiff(old, next), old, next);
      let pa = 0;
      let pb = 0;
      for (const r of ranges) {
        expect(a.slice(pa, r.fromA), `${old} → ${next}`).toBe(b.slice(pb, r.fromB));
        pa = r.toA;
        pb = r.toB;
      }
      expect(a.slice(pa), `${old} → ${next}`).toBe(b.slice(pb));
    }
  });

  it("counts patch lines without the file headers", () => {
    const patch = "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n-old\n+new\n+more\n ctx\n";
    expect(patchCounts(patch)).toEqual({ added: 2, removed: 1 });
  });
});

describe("conflict markers", () => {
  const lf = "top\n<<<<<<< HEAD\nmine\n=======\ntheirs\n>>>>>>> feature\nbottom\n";

  it.each([
    ["lf", lf, true],
    ["crlf", lf.replace(/\n/g, "\r\n"), true],
    ["tab after the markers", "<<<<<<<\tA\nx\n>>>>>>>\tB\n", true],
    ["only an opening marker", "<<<<<<< HEAD\nx\n", false],
    ["markers without a label", "<<<<<<<\nx\n>>>>>>>\n", false],
  ])("are found in %s text: %s", (_name, text, found) => {
    expect(hasConflictMarkers(text)).toBe(found);
  });

  it.each([
    ["ours", "top\nmine\nbottom\n"],
    ["theirs", "top\ntheirs\nbottom\n"],
    ["both", "top\nmine\ntheirs\nbottom\n"],
  ] as const)("keeping %s writes the chosen lines", (choice, want) => {
    expect(resolveConflicts(parseConflicts(lf), choice)).toBe(want);
  });

  it("keeps CRLF line endings, in the markers and in the result", () => {
    const crlf = lf.replace(/\n/g, "\r\n");
    expect(resolveConflicts(parseConflicts(crlf), "both")).toBe("top\r\nmine\r\ntheirs\r\nbottom\r\n");
    expect(resolveConflicts(parseConflicts(crlf), "theirs")).toBe("top\r\ntheirs\r\nbottom\r\n");
  });

  it("drops the base section whichever side is kept", () => {
    const diff3 = "<<<<<<< ours\na\n||||||| base\nbase\n=======\nb\n>>>>>>> theirs\n";
    for (const choice of ["ours", "theirs", "both"] as const) {
      expect(resolveConflicts(parseConflicts(diff3), choice)).not.toContain("base");
    }
  });

  it("puts ours before theirs in every conflict for both", () => {
    const two = "<<<<<<< A\n1\n=======\n2\n>>>>>>> B\nmid\n<<<<<<< A\n3\n=======\n4\n>>>>>>> B\n";
    expect(resolveConflicts(parseConflicts(two), "both")).toBe("1\n2\nmid\n3\n4\n");
  });

  it.each([
    ["a merge names both sides, whatever the markers say", lf, { merge: { ours: "main", theirs: "feature", theirsCommit: "f".repeat(40) } }, "main", "feature"],
    ["git's HEAD is the current branch", lf, {}, "main", "feature"],
    ["a detached HEAD has no branch to name", lf, { isDetached: true, branch: "(detached)" }, null, "feature"],
    ["a stash brought back", "<<<<<<< Updated upstream\r\na\r\n=======\r\nb\r\n>>>>>>> Stashed changes\r\n", {}, "Updated upstream", "Stashed changes"],
    ["a cherry-pick", "<<<<<<< HEAD\na\n=======\nb\n>>>>>>> 1a2b3c4 (Fix the parser)\n", {}, "main", "1a2b3c4 (Fix the parser)"],
  ])("name the sides: %s", (_name, text, over, ours, theirs) => {
    expect(conflictSideNames(conflictLabels(text), status([], over))).toEqual({ ours, theirs });
  });

  it("counts a conflict still open at the end when it holds lines", () => {
    expect(parseConflicts("x\n<<<<<<< A\n1\n=======\n2")).toEqual([
      { kind: "text", lines: ["x"] },
      { kind: "conflict", ours: ["1"], theirs: ["2"] },
    ]);
  });
});

describe("diff cache", () => {
  const content = (n: number) => ({ originalContent: `o${n}`, modifiedContent: `m${n}`, isBinary: false, fallbackPatch: "", truncated: false });

  beforeEach(() => {
    clearDiffCache();
    fake.clearCommands();
    workspaceStore.setState({ env: LOCAL_WORKSPACE_ENV });
    let n = 0;
    fake.commands.set("git_diff_content", () => content(++n));
  });

  it("shares one native call between two requests and keys by workspace, root, mode and path", async () => {
    const [a, b] = await Promise.all([loadWorkingDiff("/r", "f.txt", "-", null), loadWorkingDiff("/r", "f.txt", "-", "old.txt")]);
    expect(a).toEqual(b);
    expect(fake.calls.map(([name, args]) => [name, args.staged])).toEqual([["git_diff_content", false]]);
    expect(workingKey("/r", "-", "f.txt")).toBe("local|/r|w|-|f.txt");
    expect(getCached("local|/r|w|-|f.txt")).toEqual(content(1));
  });

  it("keeps the six most recently used comparisons", async () => {
    for (let i = 0; i <= DIFF_CACHE_SIZE; i++) await loadWorkingDiff("/r", `f${i}`, "+", null);
    expect(getCached(workingKey("/r", "+", "f0"))).toBeUndefined();
    getCached(workingKey("/r", "+", "f1"));
    await loadWorkingDiff("/r", "f7", "+", null);
    expect(getCached(workingKey("/r", "+", "f1"))).toBeDefined();
    expect(getCached(workingKey("/r", "+", "f2"))).toBeUndefined();
  });

  it("drops both modes of a path, every key of a repository, and never caches a failure", async () => {
    await loadWorkingDiff("/r", "a", "+", null);
    await loadWorkingDiff("/r", "a", "-", null);
    await loadWorkingDiff("/r2", "a", "-", null);
    dropPath("/r", "a");
    expect(getCached(workingKey("/r", "+", "a"))).toBeUndefined();
    expect(getCached(workingKey("/r", "-", "a"))).toBeUndefined();
    dropRepo("/r2");
    expect(getCached(workingKey("/r2", "-", "a"))).toBeUndefined();
    fake.failing.set("git_diff_content", "git diff failed: boom");
    await expect(loadWorkingDiff("/r", "b", "-", null)).rejects.toBe("git diff failed: boom");
    expect(getCached(workingKey("/r", "-", "b"))).toBeUndefined();
  });

  it("does not keep an answer whose key was dropped while it loaded", async () => {
    const pending = loadWorkingDiff("/r", "a", "-", null);
    dropPath("/r", "a");
    await pending;
    expect(getCached(workingKey("/r", "-", "a"))).toBeUndefined();
  });
});

describe("images", () => {
  eachAnswer("media type of %s is %s", imageMediaType, [
    ["logo.PNG", "image/png"],
    ["a/b.jpeg", "image/jpeg"],
    ["icon.svg", "image/svg+xml"],
    ["fav.ico", "image/x-icon"],
    ["doc.tiff", null],
    ["README", null],
  ]);

  eachAnswer("%i bytes read %s", sizeText, [
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [9.94 * 1024, "9.9 KB"],
    [10.5 * 1024, "11 KB"],
    [1024 * 1024, "1.0 MB"],
    [5.25 * 1024 * 1024, "5.3 MB"],
  ]);
});
