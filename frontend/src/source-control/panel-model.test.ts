import { describe, expect, it } from "vitest";
import {
  absolutePath,
  type ButtonInputs,
  checkSelection,
  conflictCount,
  entryGroups,
  fetchButton,
  fileRows,
  headerCheckState,
  type HookView,
  nextPanelView,
  optimisticDiscard,
  optimisticStage,
  optimisticUnstage,
  type PanelView,
  primaryButton,
  type PrimaryInputs,
  pullButton,
  pushHint,
  rowHelpKey,
  statusCodeOf,
  textKey,
} from "./panel-model";
import { brief, entry, status } from "./testing/fixtures";

describe("status codes", () => {
  it.each([
    // XY, staged side, unstaged side
    [".M", "M", "M"],
    ["M.", "M", "M"],
    ["A.", "A", "A"],
    ["AM", "A", "M"],
    [".D", "D", "D"],
    ["R.", "R", "R"],
    ["C.", "R", "R"],
    // Conflicts: never read as untracked, added or deleted.
    ["UU", "!", "!"],
    ["AA", "!", "!"],
    ["DD", "!", "!"],
    ["UD", "!", "!"],
    ["DU", "!", "!"],
    ["??", "U", "U"],
    ["T.", "T", "T"],
    ["MD", "M", "D"],
  ])("%s gives %s staged and %s unstaged", (xy, plus, minus) => {
    const e = entry(xy, "f");
    expect(statusCodeOf(e, "+")).toBe(plus);
    expect(statusCodeOf(e, "-")).toBe(minus);
  });

  it("reads a blank side as M and lower-case letters as upper", () => {
    expect(statusCodeOf({ ...entry(".M", "f"), worktreeStatus: " " }, "-")).toBe("M");
    expect(statusCodeOf({ ...entry("M.", "f"), indexStatus: "r" }, "+")).toBe("R");
  });
});

describe("entries and file rows", () => {
  const files = [entry("M.", "staged.txt"), entry(".M", "work.txt"), entry("MM", "both.txt"), entry("??", "new.txt"), entry("R.", "b.txt", "a.txt")];

  it("splits the list into the staged and unstaged groups with keys by mode", () => {
    const g = entryGroups(files);
    expect(g.staged.map((e) => e.key)).toEqual(["+:staged.txt", "+:both.txt", "+:b.txt"]);
    expect(g.unstaged.map((e) => e.key)).toEqual(["-:work.txt", "-:both.txt", "-:new.txt"]);
    expect(g.staged[2]?.originalPath).toBe("a.txt");
  });

  it("gives one row per path with its check state and the unstaged side's code when it has one", () => {
    const rows = fileRows([...files, entry(".D", "work.txt")]);
    expect(rows.map((r) => [r.path, r.checkState, r.statusCode])).toEqual([
      ["staged.txt", "checked", "M"],
      ["work.txt", "unchecked", "M"],
      ["both.txt", "indeterminate", "M"],
      ["new.txt", "unchecked", "U"],
      ["b.txt", "checked", "R"],
    ]);
  });

  it("keeps conflicts out of the staged side: nothing of them would be saved", () => {
    const list = [entry("UU", "both.txt"), entry("UD", "gone.txt"), entry("M.", "merged.txt")];
    expect(entryGroups(list).staged.map((e) => e.path)).toEqual(["merged.txt"]);
    expect(entryGroups(list).unstaged.map((e) => [e.path, e.conflicted])).toEqual([
      ["both.txt", true],
      ["gone.txt", true],
    ]);
    const rows = fileRows(list);
    expect(rows.map((r) => [r.path, r.checkState, r.statusCode, r.staged])).toEqual([
      ["both.txt", "unchecked", "!", false],
      ["gone.txt", "unchecked", "!", false],
      ["merged.txt", "checked", "M", true],
    ]);
    expect(headerCheckState(rows.slice(0, 2))).toBe("unchecked");
    expect(conflictCount(list)).toBe(2);
  });

  it.each([
    ["UU", "help.status.conflict.bothModified"],
    ["AA", "help.status.conflict.bothAdded"],
    ["DD", "help.status.conflict.bothDeleted"],
    ["AU", "help.status.conflict.addedByUs"],
    ["UA", "help.status.conflict.addedByThem"],
    ["DU", "help.status.conflict.deletedByUs"],
    ["UD", "help.status.conflict.deletedByThem"],
    ["A.", "help.status.new"],
    ["??", "help.status.new"],
    [".D", "help.status.deleted"],
    ["R.", "help.status.renamed"],
    [".M", "help.status.modified"],
  ])("the tooltip of %s is %s", (xy, key) => {
    const [row] = fileRows([entry(xy, "f", xy === "R." ? "e" : null)]);
    expect(row && rowHelpKey(row)).toBe(key);
  });

  it.each([
    [[], "unchecked"],
    [[entry("M.", "a"), entry("A.", "b")], "checked"],
    [[entry("M.", "a"), entry(".M", "b")], "indeterminate"],
    [[entry("MM", "a")], "indeterminate"],
    [[entry(".M", "a"), entry("??", "b")], "unchecked"],
  ] as const)("header check box of %j is %s", (list, want) => {
    expect(headerCheckState(fileRows(list))).toBe(want);
  });
});

describe("optimistic updates", () => {
  it.each([
    ["unstaged change", [entry(".M", "a")], ["M  a [staged] Modified"]],
    ["both sides", [entry("MM", "a")], ["M  a [staged] Modified"]],
    ["added and changed", [entry("AM", "a")], ["M  a [staged] Added"]],
    ["untracked", [entry("??", "a")], ["?  a [staged] Untracked"]],
    ["deleted in the tree", [entry(".D", "a")], ["D  a [staged] Deleted"]],
    ["already staged only", [entry("M.", "a")], ["M  a [staged] Modified"]],
    ["a conflict is marked resolved", [entry("UU", "a")], ["M  a [staged] Modified"]],
  ])("stage: %s", (_name, list, want) => {
    expect(brief(optimisticStage(list, new Set(["a"])))).toEqual(want);
  });

  it.each([
    ["staged change", [entry("M.", "a")], [" M a [unstaged] Modified"]],
    ["both sides", [entry("MM", "a")], [" M a [unstaged] Modified"]],
    ["added", [entry("A.", "a")], [" ? a [unstaged,untracked] Added"]],
    ["deleted", [entry("D.", "a")], [" D a [unstaged] Deleted"]],
    ["unstaged only stays", [entry(".M", "a")], [" M a [unstaged] Modified"]],
    [
      "a rename splits into the old path deleted and the new one untracked",
      [entry("R.", "new.txt", "old.txt")],
      [" D old.txt [unstaged] Deleted", " ? new.txt [unstaged,untracked] Untracked"],
    ],
  ])("unstage: %s", (_name, list, want) => {
    const path = list[0]?.path ?? "";
    expect(brief(optimisticUnstage(list, new Set([path])))).toEqual(want);
  });

  it("discard keeps the staged side and drops a file that had only unstaged changes", () => {
    const list = [entry("MM", "a"), entry(".M", "b"), entry("??", "c"), entry(".M", "keep")];
    expect(brief(optimisticDiscard(list, new Set(["a", "b", "c"])))).toEqual(["M  a [staged] Modified", " M keep [unstaged] Modified"]);
  });

  it("leaves the entries outside the set as the same objects", () => {
    const list = [entry(".M", "a"), entry(".M", "b")];
    const next = optimisticStage(list, new Set(["a"]));
    expect(next[1]).toBe(list[1]);
  });
});

describe("header buttons", () => {
  const base: ButtonInputs = { status: status([]), upstream: "origin/main", ahead: 0, behind: 0, actionBusy: null };

  it.each<[string, Partial<ButtonInputs>, boolean, string, Record<string, unknown>?]>([
    ["up to date", {}, false, "header.pullUpToDate"],
    ["behind", { behind: 3 }, true, "header.pull", { count: 3 }],
    ["diverged", { ahead: 2, behind: 3 }, false, "header.pullDiverged"],
    ["no upstream", { upstream: null, behind: 2 }, false, "header.pullNoUpstream"],
    ["pulling", { behind: 2, actionBusy: "pull" }, false, "header.pulling"],
    ["another action", { behind: 2, actionBusy: "stage:a" }, false, "header.pull", { count: 2 }],
  ])("pull when %s", (_name, over, enabled, key, params) => {
    const b = pullButton({ ...base, ...over });
    expect(b.enabled).toBe(enabled);
    expect(b.label).toEqual(params ? { key, params } : { key });
  });

  it("fetch needs an upstream and nothing busy", () => {
    expect(fetchButton(base)).toEqual({ enabled: true, label: { key: "header.fetch" } });
    expect(fetchButton({ ...base, upstream: null }).enabled).toBe(false);
    expect(fetchButton({ ...base, actionBusy: "fetch" })).toEqual({ enabled: false, label: { key: "header.fetching" } });
  });
});

describe("primary button", () => {
  const base: PrimaryInputs = {
    status: status([]),
    upstream: "origin/main",
    ahead: 0,
    behind: 0,
    actionBusy: null,
    stagedCount: 0,
    message: "",
    shortcut: "Ctrl+Enter",
  };

  it.each<[string, Partial<PrimaryInputs>, string | null, boolean, string, string, string]>([
    ["commit ready", { stagedCount: 1, message: "fix" }, "commit", true, "commit.action", "help.commit", "commit.withShortcut"],
    ["staged, empty message, nothing ahead", { stagedCount: 1, message: "  " }, null, false, "push.upToDate", "help.commit", "commit.enterMessage"],
    ["nothing staged, commits ahead", { ahead: 2 }, "push", true, "push.actionCount", "help.push", "push.pushesTo"],
    ["nothing staged, ahead and behind", { ahead: 2, behind: 1 }, null, false, "commit.action", "help.commit", "commit.stageToEnable"],
    ["no upstream", { upstream: null, ahead: 2 }, null, false, "commit.action", "help.commit", "commit.stageToEnable"],
    ["committing", { stagedCount: 1, message: "x", actionBusy: "commit" }, null, false, "commit.working", "help.commit", "commit.waitForGit"],
    ["pushing", { ahead: 1, actionBusy: "push" }, "push", false, "push.working", "help.push", "commit.waitForGit"],
    ["staging while ahead", { ahead: 1, actionBusy: "stage:a" }, "push", false, "push.actionCount", "help.push", "commit.waitForGit"],
    ["message ready but commits ahead", { stagedCount: 2, message: "m", ahead: 4 }, "commit", true, "commit.action", "help.commit", "commit.withShortcut"],
    ["conflicts left", { stagedCount: 1, message: "m", conflicts: 1 }, null, false, "push.upToDate", "help.commit", "commit.resolveConflicts"],
  ])("%s", (_name, over, action, enabled, label, line1, line2) => {
    const b = primaryButton({ ...base, ...over });
    expect(b.action).toBe(action);
    expect(b.enabled).toBe(enabled);
    expect(b.label.key).toBe(label);
    expect(b.tooltip[0].key).toBe(line1);
    expect(b.tooltip[1].key).toBe(line2);
  });

  it("counts the commits ahead in the push label and names the upstream in the hint", () => {
    const b = primaryButton({ ...base, ahead: 3 });
    expect(b.label).toEqual({ key: "push.actionCount", params: { count: 3 } });
    expect(b.tooltip[1]).toEqual({ key: "push.pushesTo", params: { upstream: "origin/main" } });
  });

  it.each<[Partial<PrimaryInputs>, string]>([
    [{ actionBusy: "fetch" }, "commit.waitForGit"],
    [{ status: null, upstream: null }, "push.unavailable"],
    [{ upstream: null }, "push.noUpstreamHint"],
    [{ behind: 1, ahead: 1 }, "push.pullFirst"],
    [{}, "push.nothingToPush"],
    [{ ahead: 1 }, "push.pushesTo"],
  ])("push hint with %j is %s", (over, key) => {
    expect(pushHint({ ...base, ...over }).key).toBe(key);
  });

  it("switches to the plain variants only for keys that have one", () => {
    expect(textKey("commit.enterMessage", true)).toBe("sourceControl.commit.enterMessagePlain");
    expect(textKey("commit.waitForGit", true)).toBe("sourceControl.commit.waitForGit");
    expect(textKey("commit.enterMessage", false)).toBe("sourceControl.commit.enterMessage");
  });
});

describe("panel state", () => {
  const repo = { repoRoot: "/repo", branch: "main", upstream: null, isDetached: false };
  const s = status([entry(".M", "a")]);
  const empty: PanelView = { panelState: "loading", repo: null, status: null };
  const ready: PanelView = { panelState: "ready", repo, status: s };
  const hook: HookView = { repo: null, status: null, hasRepo: false, isLoading: false, localError: null };

  it.each<[string, boolean, Partial<HookView>, PanelView, PanelView]>([
    ["closed", false, {}, ready, { ...ready, panelState: "closed" }],
    ["first load", true, { isLoading: true }, empty, empty],
    ["refresh error", true, { localError: "git is not available on PATH. Install Git and retry." }, ready, { panelState: "error", repo: null, status: null }],
    ["no repository", true, {}, ready, { panelState: "no-repo", repo: null, status: null }],
    ["repository without status yet, loading", true, { hasRepo: true, repo, isLoading: true }, ready, { ...ready, panelState: "loading" }],
    ["repository without status, idle", true, { hasRepo: true, repo }, ready, ready],
    ["ready", true, { hasRepo: true, repo, status: s }, empty, ready],
  ])("%s", (_name, open, over, prev, want) => {
    expect(nextPanelView(open, { ...hook, ...over }, prev)).toEqual(want);
  });

  it("moves the selection to the other side, and clears it when the file has no changes", () => {
    expect(checkSelection({ path: "a", mode: "-" }, [entry("M.", "a")])).toEqual({ path: "a", mode: "+" });
    expect(checkSelection({ path: "a", mode: "-" }, [entry("MM", "a")])).toEqual({ path: "a", mode: "-" });
    expect(checkSelection({ path: "a", mode: "+" }, [entry(".M", "b")])).toBeNull();
  });
});

describe("absolute paths", () => {
  it.each([
    ["/repo", "src/a.ts", "/repo/src/a.ts"],
    ["/", "a.ts", "/a.ts"],
    // A backslash is part of a Linux file name, not a separator.
    ["/repo", "dir/we\\ird.txt", "/repo/dir/we\\ird.txt"],
  ])("%s + %s", (root, path, want) => {
    expect(absolutePath(root, path)).toBe(want);
  });
});
