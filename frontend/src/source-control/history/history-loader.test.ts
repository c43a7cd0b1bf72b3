import { beforeEach, describe, expect, it, vi } from "vitest";
import type { GitCommitSummary } from "../../lib/git-types";
import { sharedNative as fake } from "../../lib/testing/fake-native";
import { FILES_CACHE_SIZE, HistoryLoader, PAGE_SIZE } from "./history-loader";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

const commit = (n: number): GitCommitSummary => ({
  sha: `${n}`.padStart(40, "0"),
  shortSha: `${n}`.padStart(7, "0"),
  author: "Ada",
  authorEmail: "ada@example.com",
  timestampSecs: 1_700_000_000 - n,
  parents: [`${n + 1}`.padStart(40, "0")],
  subject: `commit ${n}`,
  filesChanged: 1,
  insertions: 1,
  deletions: 0,
});

/**
 * `total` commits in git log's order, served the way git_log pages its walk: from `fromSha`
 * (HEAD, the first of the list, when absent) past `skip` commits. Answers the list, which a test
 * may change (a new commit on top).
 */
function serveHistory(total: number): GitCommitSummary[] {
  const all = Array.from({ length: total }, (_, i) => commit(i));
  fake.commands.set("git_log", (args) => {
    const from = args.fromSha ? all.findIndex((c) => c.sha === args.fromSha) : 0;
    if (from < 0) return [];
    const start = from + Number(args.skip ?? 0);
    return all.slice(start, start + Number(args.limit));
  });
  return all;
}

const logCalls = () =>
  fake.calls.filter(([name]) => name === "git_log").map(([, a]) => (a.fromSha ? [a.fromSha, a.skip] : null));

beforeEach(() => {
  fake.clearCommands();
});

describe("history pages", () => {
  it("loads a second, empty page after exactly 30 commits and then ends", async () => {
    serveHistory(PAGE_SIZE);
    const h = new HistoryLoader("/r");
    await h.loadFirst();
    expect(h.state).toMatchObject({ load: "idle", ended: false });
    expect(h.state.commits).toHaveLength(30);
    await h.loadMore();
    expect(h.state).toMatchObject({ load: "idle", ended: true });
    expect(logCalls()).toEqual([null, [commit(0).sha, 30]]);
    await h.loadMore();
    expect(logCalls()).toHaveLength(2);
  });

  it("continues the first page's walk, so commits of merged branches older than a page's last commit all come, once", async () => {
    // The order git gives: a side branch's commits come after the main line's last one of the
    // first page, and are no ancestors of its first parent.
    const all = serveHistory(95);
    const h = new HistoryLoader("/r");
    await h.loadFirst();
    // The branch moves on meanwhile: the view keeps the walk it started.
    all.unshift(commit(500));
    for (let page = 0; page < 10 && !h.state.ended; page++) await h.loadMore();
    expect(h.state.commits.map((c) => c.sha)).toEqual(all.slice(1).map((c) => c.sha));
    expect(logCalls()).toEqual([null, [commit(0).sha, 30], [commit(0).sha, 60], [commit(0).sha, 90]]);
  });

  it("appends pages and skips commits already listed", async () => {
    serveHistory(70);
    const h = new HistoryLoader("/r");
    await h.loadFirst();
    fake.commands.set("git_log", () => [commit(29), commit(30), commit(31)]);
    await h.loadMore();
    expect(h.state.commits.map((c) => c.subject).slice(28)).toEqual(["commit 28", "commit 29", "commit 30", "commit 31"]);
    expect(h.state.ended).toBe(true);
  });

  it("keeps the list after a failed page and loads again on retry", async () => {
    serveHistory(45);
    const h = new HistoryLoader("/r");
    await h.loadFirst();
    fake.failing.set("git_log", "git log failed: boom");
    await h.loadMore();
    expect(h.state).toMatchObject({ load: "error", error: "git log failed: boom" });
    expect(h.state.commits).toHaveLength(30);
    await h.loadMore();
    expect(logCalls()).toHaveLength(2);
    fake.failing.clear();
    await h.retryMore();
    expect(h.state.commits).toHaveLength(45);
    expect(h.state).toMatchObject({ load: "idle", ended: true, error: null });
  });

  it("drops the answer of a first page that a newer one replaced", async () => {
    let release: (v: unknown) => void = () => {};
    fake.commands.set("git_log", () => new Promise((r) => (release = r)));
    const h = new HistoryLoader("/r");
    const old = h.loadFirst();
    await Promise.resolve();
    await Promise.resolve();
    const stale = release;
    serveHistory(3);
    await h.loadFirst();
    stale([commit(99)]);
    await old;
    expect(h.state.commits.map((c) => c.subject)).toEqual(["commit 0", "commit 1", "commit 2"]);
  });
});

describe("commit files", () => {
  it("loads each commit's files once, retries a failure and keeps the last sixteen", async () => {
    let answer: unknown = [];
    fake.commands.set("git_commit_files", () => answer);
    const h = new HistoryLoader("/r");
    fake.failing.set("git_commit_files", "git diff-tree failed: bad");
    await h.loadFiles("a");
    expect(h.state.files.get("a")).toEqual({ state: "error", message: "git diff-tree failed: bad" });
    fake.failing.clear();
    answer = [{ path: "x", originalPath: null, status: "M", statusLabel: "Modified", added: 1, removed: 0, isBinary: false }];
    await Promise.all([h.loadFiles("a"), h.loadFiles("a")]);
    await h.loadFiles("a");
    expect(fake.calls.filter(([n]) => n === "git_commit_files")).toHaveLength(2);
    for (let i = 0; i < FILES_CACHE_SIZE + 2; i++) await h.loadFiles(`c${i}`);
    expect(h.state.files.size).toBe(FILES_CACHE_SIZE);
    expect(h.state.files.has("a")).toBe(false);
    expect(h.state.files.has(`c${FILES_CACHE_SIZE + 1}`)).toBe(true);
  });
});
