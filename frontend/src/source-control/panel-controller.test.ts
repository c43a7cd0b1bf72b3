import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { GitStatus } from "../lib/git-types";
import { sharedNative as fake } from "../lib/testing/fake-native";
import { clearDiffCache, getCached, loadWorkingDiff, workingKey } from "./diff/diff-cache";
import { type OpenDiffArgs, PanelController } from "./panel-controller";
import { entryGroups, fileRows } from "./panel-model";
import { deriveSourceControl, SourceControlController } from "./source-control-store";
import { brief, entry, status } from "./testing/fixtures";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

/** git's side of the story: the status the native side answers, changed by the calls that succeed. */
let onDisk: GitStatus;
const names = () => fake.calls.map(([name]) => name);

async function setUp(initial: GitStatus) {
  onDisk = initial;
  fake.commands.set("git_status", () => onDisk);
  fake.commands.set("git_panel_snapshot", () => ({
    repo: { repoRoot: "/repo", branch: onDisk.branch, upstream: onDisk.upstream, isDetached: false },
    status: onDisk,
  }));
  const sc = new SourceControlController();
  sc.follow("/repo");
  await sc.refresh();
  const opened: OpenDiffArgs[] = [];
  const panel = new PanelController({
    sourceControl: () => deriveSourceControl(sc.state, sc),
    onOpenDiff: (args) => opened.push(args),
    unknownError: () => "Unknown source control error",
  });
  fake.calls.length = 0;
  const shown = () => brief(sc.state.status?.changedFiles ?? []);
  return { sc, panel, opened, shown };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  fake.clearCommands();
  clearDiffCache();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("panel actions", () => {
  it("shows a stage at once and reads git's state once, shortly after", async () => {
    const { sc, panel, shown } = await setUp(status([entry(".M", "a.txt"), entry(".M", "b.txt")]));
    fake.commands.set("git_stage", (args) => {
      onDisk = status([entry("M.", "a.txt"), entry(".M", "b.txt")]);
      expect(args.paths).toEqual(["a.txt"]);
      return null;
    });
    const row = fileRows(sc.state.status?.changedFiles ?? [])[0];
    if (!row) throw new Error("no row");
    const running = panel.toggleFile(row);
    expect(panel.state.ownBusy).toBe("stage:a.txt");
    expect(shown()[0]).toBe("M  a.txt [staged] Modified");
    await running;
    expect(panel.state.ownBusy).toBeNull();
    expect(names()).toEqual(["git_stage"]);
    await vi.advanceTimersByTimeAsync(180);
    expect(names()).toEqual(["git_stage", "git_status"]);
    expect(shown()).toEqual(["M  a.txt [staged] Modified", " M b.txt [unstaged] Modified"]);
    sc.dispose();
  });

  it("rolls a failed stage back to git's state and shows the error", async () => {
    const { sc, panel, shown } = await setUp(status([entry(".M", "a.txt")]));
    const before = shown();
    fake.failing.set("git_stage", "git add failed: fatal: Unable to create '/repo/.git/index.lock': File exists.");
    const row = fileRows(sc.state.status?.changedFiles ?? [])[0];
    if (!row) throw new Error("no row");
    const running = panel.toggleFile(row);
    expect(shown()).toEqual(["M  a.txt [staged] Modified"]);
    await running;
    await vi.advanceTimersByTimeAsync(0);
    expect(names()).toEqual(["git_stage", "git_status"]);
    expect(shown()).toEqual(before);
    expect(panel.state.actionError).toBe("git add failed: fatal: Unable to create '/repo/.git/index.lock': File exists.");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(names()).toEqual(["git_stage", "git_status"]);
    sc.dispose();
  });

  it("puts the list back at once when a discard fails, before git is read again", async () => {
    const { sc, panel, shown } = await setUp(status([entry(".M", "a.txt"), entry("??", "n.txt")]));
    const before = shown();
    let answer: () => void = () => {};
    fake.commands.set("git_status", () => new Promise((r) => (answer = () => r(onDisk))));
    fake.failing.set("git_discard", "git checkout failed: error: pathspec 'a.txt' did not match");
    const unstaged = entryGroups(sc.state.status?.changedFiles ?? []).unstaged;
    panel.requestDiscard({ scope: "all", entries: unstaged });
    const running = panel.confirmDiscard();
    expect(shown()).toEqual([]);
    await running;
    // git's answer is still out: the list is the one from before the discard, with the error.
    expect(shown()).toEqual(before);
    expect(panel.state.actionError).toBe("git checkout failed: error: pathspec 'a.txt' did not match");
    answer();
    await vi.advanceTimersByTimeAsync(0);
    expect(shown()).toEqual(before);
    sc.dispose();
  });

  it("during a merge: stage-all leaves conflicts alone, and continue waits until none is left", async () => {
    const merge = { ours: "main", theirs: "feature", theirsCommit: "f".repeat(40) };
    const { sc, panel } = await setUp(status([entry("UU", "c.txt"), entry(".M", "b.txt")], { merge }));
    fake.commands.set("git_stage", () => null);
    await panel.toggleAll(false, entryGroups(sc.state.status?.changedFiles ?? []));
    expect(fake.calls.find(([name]) => name === "git_stage")?.[1].paths).toEqual(["b.txt"]);
    await vi.advanceTimersByTimeAsync(180);

    fake.calls.length = 0;
    await panel.mergeContinue();
    expect(names()).toEqual([]);

    onDisk = status([entry("M.", "c.txt"), entry("M.", "b.txt")], { merge });
    await sc.refresh();
    fake.commands.set("git_merge_continue", () => {
      onDisk = status([]);
      return { commitSha: "abc1234def567", summary: "Merge branch 'feature'" };
    });
    fake.calls.length = 0;
    await panel.mergeContinue();
    await vi.advanceTimersByTimeAsync(0);
    expect(names()).toEqual(["git_merge_continue", "git_status"]);
    expect(panel.state.actionMessage).toEqual({ key: "commit.success", params: { sha: "abc1234", summary: "Merge branch 'feature'" } });
    expect(sc.state.status?.merge).toBeUndefined();
    sc.dispose();
  });

  it("unstages a renamed file as two rows until git answers", async () => {
    const { sc, panel, shown } = await setUp(status([entry("R.", "new.txt", "old.txt")]));
    let release: () => void = () => {};
    fake.commands.set("git_unstage", () => new Promise<null>((r) => (release = () => r(null))));
    const row = fileRows(sc.state.status?.changedFiles ?? [])[0];
    if (!row) throw new Error("no row");
    const running = panel.toggleFile(row);
    expect(shown()).toEqual([" D old.txt [unstaged] Deleted", " ? new.txt [unstaged,untracked] Untracked"]);
    await vi.advanceTimersByTimeAsync(0);
    release();
    await running;
    sc.dispose();
  });

  it("stages everything unstaged from the header, and drops the diffs it touched", async () => {
    const { sc, panel } = await setUp(status([entry("MM", "a"), entry("??", "b"), entry("M.", "c")]));
    fake.commands.set("git_diff_content", () => ({ originalContent: "", modifiedContent: "", isBinary: false, fallbackPatch: "", truncated: false }));
    await loadWorkingDiff("/repo", "a", "+", null);
    await loadWorkingDiff("/repo", "c", "+", null);
    fake.commands.set("git_stage", () => null);
    const files = sc.state.status?.changedFiles ?? [];
    await panel.toggleAll(false, entryGroups(files));
    expect(fake.calls.find(([n]) => n === "git_stage")?.[1].paths).toEqual(["a", "b"]);
    expect(getCached(workingKey("/repo", "+", "a"))).toBeUndefined();
    expect(getCached(workingKey("/repo", "+", "c"))).toBeDefined();
    sc.dispose();
  });

  it("discards after confirmation, sending each file's untracked flag", async () => {
    const { sc, panel, shown } = await setUp(status([entry(".M", "a"), entry("??", "n"), entry("MM", "s")]));
    fake.commands.set("git_discard", () => null);
    const { unstaged } = entryGroups(sc.state.status?.changedFiles ?? []);
    panel.requestDiscard({ scope: "all", entries: unstaged });
    expect(names()).toEqual([]);
    const running = panel.confirmDiscard();
    expect(shown()).toEqual(["M  s [staged] Modified"]);
    await running;
    expect(fake.calls[0]).toEqual([
      "git_discard",
      {
        repoRoot: "/repo",
        entries: [
          { path: "a", untracked: false },
          { path: "n", untracked: true },
          { path: "s", untracked: false },
        ],
        workspace: { kind: "local" },
      },
    ]);
    panel.requestDiscard({ scope: "all", entries: [] });
    expect(panel.state.pendingDiscard).toBeNull();
    sc.dispose();
  });

  it("refuses panel actions while a remote action runs", async () => {
    const { sc, panel } = await setUp(status([entry(".M", "a")], { upstream: "origin/main" }));
    let release: () => void = () => {};
    fake.commands.set("git_fetch", () => new Promise<null>((r) => (release = () => r(null))));
    const fetching = sc.runRemoteAction("fetch");
    const row = fileRows(sc.state.status?.changedFiles ?? [])[0];
    if (!row) throw new Error("no row");
    await panel.toggleFile(row);
    expect(names()).toEqual(["git_fetch"]);
    expect(panel.actionBusy()).toBe("fetch");
    release();
    await fetching;
    sc.dispose();
  });
});

describe("commit and push", () => {
  it("commits the message as typed, empties the box and reports the short hash", async () => {
    const { sc, panel } = await setUp(status([entry("M.", "a")]));
    fake.commands.set("git_commit", (args) => {
      expect(args.message).toBe("  fix: a\n\nbody ");
      onDisk = status([]);
      return { commitSha: "0123456789abcdef", summary: "fix: a" };
    });
    panel.setMessage("  fix: a\n\nbody ");
    await panel.primary(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(panel.state.commitMessage).toBe("");
    expect(panel.state.actionMessage).toEqual({ key: "commit.success", params: { sha: "0123456", summary: "fix: a" } });
    expect(names()).toEqual(["git_commit", "git_status"]);
    sc.dispose();
  });

  it("keeps the message and shows git's text when the commit fails", async () => {
    const { sc, panel } = await setUp(status([entry("M.", "a")]));
    fake.failing.set("git_commit", "git commit: nothing staged");
    panel.setMessage("msg");
    await panel.commit(1);
    expect(panel.state.commitMessage).toBe("msg");
    expect(panel.state.actionError).toBe("git commit: nothing staged");
    sc.dispose();
  });

  it("does nothing without a message, and pushes from the primary button when only ahead", async () => {
    const { sc, panel } = await setUp(status([], { upstream: "origin/main", ahead: 2 }));
    fake.commands.set("git_push", () => {
      onDisk = status([], { upstream: "origin/main" });
      return { remote: "origin", branch: "main", pushed: true };
    });
    await panel.primary(0);
    expect(names()).toEqual(["git_push", "git_status"]);
    expect(panel.state.actionMessage).toEqual({ key: "push.success", params: { upstream: "origin/main" } });
    sc.dispose();
  });

  it("opens the unstaged side of a changed file and follows it to the staged side", async () => {
    const { sc, panel, opened } = await setUp(status([entry("MM", "a"), entry("M.", "b")]));
    const rows = fileRows(sc.state.status?.changedFiles ?? []);
    panel.select(rows[0] as (typeof rows)[0]);
    panel.select(rows[1] as (typeof rows)[0]);
    expect(opened).toEqual([
      { path: "a", repoRoot: "/repo", mode: "-", originalPath: null },
      { path: "b", repoRoot: "/repo", mode: "+", originalPath: null },
    ]);
    expect(panel.state.selected).toEqual({ path: "b", mode: "+" });
    sc.dispose();
  });
});
