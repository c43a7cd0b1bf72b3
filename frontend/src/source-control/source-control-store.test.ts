import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { GitStatus } from "../lib/git-types";
import { sharedNative as fake, settle } from "../lib/testing/fake-native";
import { GIT_STATE_DELAY_MS, isGitStateChange, SourceControlController } from "./source-control-store";
import { entry, status } from "./testing/fixtures";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

const repo = { repoRoot: "/repo", branch: "main", upstream: "origin/main", isDetached: false };

/** Answers git_status and git_panel_snapshot for /repo; folders elsewhere hold no repository. */
function serveRepo(current: () => GitStatus): void {
  fake.commands.set("git_status", () => current());
  fake.commands.set("git_panel_snapshot", (args) => {
    const cwd = String(args.cwd);
    if (cwd !== "/repo" && !cwd.startsWith("/repo/")) return { repo: null, status: null };
    const s = current();
    return { repo: { repoRoot: s.repoRoot, branch: s.branch, upstream: s.upstream, isDetached: s.isDetached }, status: s };
  });
}

const names = () => fake.calls.map(([name]) => name);

let now = 0;
const controller = () => new SourceControlController({ now: () => now });

/** A controller that shows /repo with this status; the calls so far are forgotten. */
async function shownRepo(s: GitStatus): Promise<SourceControlController> {
  serveRepo(() => s);
  const c = controller();
  c.follow("/repo");
  await c.refresh();
  fake.calls.length = 0;
  return c;
}

beforeEach(() => {
  fake.clearCommands();
  now = 100_000;
});

afterEach(() => {
  vi.useRealTimers();
});

describe("refresh", () => {
  it("finds no repository outside one, then the repository once the path moves into it", async () => {
    serveRepo(() => status([entry(".M", "a")], { upstream: "origin/main" }));
    const c = controller();
    c.follow("/elsewhere");
    await c.refresh();
    expect(c.state).toMatchObject({ hasRepo: false, repo: null, localError: null, isLoading: false });
    c.follow("/repo/src");
    await c.refresh();
    expect(c.state).toMatchObject({ hasRepo: true, repo, localError: null });
    expect(c.state.status?.changedFiles).toHaveLength(1);
    c.dispose();
  });

  it("re-reads a shown repository with git_status alone", async () => {
    const c = await shownRepo(status([], { upstream: "origin/main" }));
    const shown = c.state.repo;
    c.follow("/repo/deep/er");
    await c.refresh();
    expect(names()).toEqual(["git_status"]);
    expect(c.state.repo).toBe(shown);
    c.dispose();
  });

  it("keeps the shown status object when a refresh finds nothing new, and takes a changed one", async () => {
    let files = [entry(".M", "a"), entry("??", "b")];
    serveRepo(() => status(files, { upstream: "origin/main" }));
    const c = controller();
    c.follow("/repo");
    await c.refresh();
    const shown = c.state.status;
    await c.refresh();
    expect(c.state.status).toBe(shown);
    files = [entry(".M", "a")];
    await c.refresh();
    expect(c.state.status).not.toBe(shown);
    expect(c.state.status?.changedFiles.map((f) => f.path)).toEqual(["a"]);
    c.dispose();
  });

  it("falls back to a snapshot when the status of the shown repository fails", async () => {
    const c = await shownRepo(status([]));
    fake.failing.set("git_status", "git status failed: gone");
    await c.refresh();
    expect(names()).toEqual(["git_status", "git_panel_snapshot"]);
    expect(c.state.hasRepo).toBe(true);
    c.dispose();
  });

  it("starts one native call for two refreshes requested back to back", async () => {
    serveRepo(() => status([]));
    const c = controller();
    c.follow("/repo");
    const first = c.refresh();
    const second = c.refresh();
    expect(second).toBe(first);
    await Promise.all([first, second]);
    expect(names()).toEqual(["git_panel_snapshot"]);
    c.dispose();
  });

  it("shares the running read of a repository with a new folder inside it", async () => {
    const c = await shownRepo(status([]));
    const first = c.refresh();
    c.follow("/repo/src");
    const second = c.refresh();
    expect(second).toBe(first);
    await second;
    expect(names()).toEqual(["git_status"]);
    c.dispose();
  });

  it("reads once more after a running refresh when the caller changed the repository", async () => {
    let files = [entry(".M", "a")];
    serveRepo(() => status(files));
    const c = controller();
    c.follow("/repo");
    const running = c.refresh();
    files = [entry("M.", "a")];
    const after = c.refresh({ fresh: true });
    await after;
    await running;
    expect(names()).toEqual(["git_panel_snapshot", "git_status"]);
    expect(c.state.status?.changedFiles[0]?.staged).toBe(true);
    c.dispose();
  });

  it("lets only the newest path's answer write the state", async () => {
    let release: (v: unknown) => void = () => {};
    fake.commands.set("git_panel_snapshot", (args) =>
      args.cwd === "/slow" ? new Promise((r) => (release = r)) : { repo: null, status: null },
    );
    const c = controller();
    c.follow("/slow");
    const slow = c.refresh();
    c.follow("/fast");
    await c.refresh();
    release({ repo, status: status([]) });
    await slow;
    expect(c.state.hasRepo).toBe(false);
    c.dispose();
  });

  it("shows a failed refresh as the error text with no repository", async () => {
    fake.failing.set("git_panel_snapshot", "git is not available on PATH. Install Git and retry.");
    const c = controller();
    c.follow("/repo");
    await c.refresh();
    expect(c.state).toMatchObject({
      repo: null,
      status: null,
      hasRepo: false,
      isLoading: false,
      localError: "git is not available on PATH. Install Git and retry.",
    });
    c.dispose();
  });

  it("clears the shown repository at once when the workspace environment changes", async () => {
    serveRepo(() => status([]));
    const c = controller();
    c.follow("/repo");
    await c.refresh();
    c.resetForEnv();
    expect(c.state).toMatchObject({ repo: null, status: null, hasRepo: false });
    c.dispose();
  });
});

describe("scheduled refreshes", () => {
  it("skips the idle refresh of a new path inside the repository read moments ago", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestIdleCallback", "cancelIdleCallback"] });
    serveRepo(() => status([]));
    const c = controller();
    c.follow("/repo");
    await vi.runAllTimersAsync();
    expect(names()).toEqual(["git_panel_snapshot"]);
    now += 1_000;
    c.follow("/repo/src");
    await vi.runAllTimersAsync();
    expect(names()).toEqual(["git_panel_snapshot"]);
    now += 2_000;
    c.follow("/repo/lib");
    await vi.runAllTimersAsync();
    expect(names()).toEqual(["git_panel_snapshot", "git_status"]);
    c.dispose();
  });

  it("collapses a burst of focus events into one refresh, none while fresh", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const c = await shownRepo(status([]));
    now += 1_000;
    c.focused();
    await vi.advanceTimersByTimeAsync(400);
    expect(names()).toEqual([]);
    now += 1_000;
    for (let i = 0; i < 5; i++) {
      c.focused();
      await vi.advanceTimersByTimeAsync(100);
    }
    await vi.advanceTimersByTimeAsync(400);
    expect(names()).toEqual(["git_status"]);
    c.dispose();
  });
});

describe("git used elsewhere", () => {
  it("refreshes once after commands that finish in the repository's terminals, not elsewhere", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const c = await shownRepo(status([entry(".M", "a")]));
    c.commandFinished("/elsewhere");
    c.commandFinished(null);
    await vi.advanceTimersByTimeAsync(GIT_STATE_DELAY_MS * 4);
    expect(names()).toEqual([]);
    // No focus, no click: a commit in a terminal inside the repository is enough.
    c.commandFinished("/repo/src");
    await vi.advanceTimersByTimeAsync(GIT_STATE_DELAY_MS / 2);
    c.commandFinished("/repo");
    await vi.advanceTimersByTimeAsync(GIT_STATE_DELAY_MS - 1);
    expect(names()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(names()).toEqual(["git_status"]);
    c.dispose();
  });

  it("finds a repository made in the followed folder's terminal", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    let made = false;
    fake.commands.set("git_panel_snapshot", () => (made ? { repo, status: status([]) } : { repo: null, status: null }));
    const c = controller();
    c.follow("/repo");
    await c.refresh();
    expect(c.state.hasRepo).toBe(false);
    made = true;
    c.commandFinished("/repo");
    await vi.advanceTimersByTimeAsync(GIT_STATE_DELAY_MS);
    expect(c.state.hasRepo).toBe(true);
    c.dispose();
  });

  it("watches the shown repository's git folders and refreshes when its index, HEAD or refs change", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const folders = ["/repo/.git", "/repo/.git/logs", "/repo/.git/refs", "/repo/.git/refs/heads"];
    fake.commands.set("git_watch_folders", (args) => (args.repoRoot === "/repo" ? folders : []));
    fake.commands.set("fs_watch_add", () => null);
    fake.commands.set("fs_watch_remove", () => null);
    const c = controller();
    c.startWatching();
    serveRepo(() => status([entry(".M", "a")]));
    c.follow("/repo");
    await c.refresh();
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.calls.filter(([n]) => n === "fs_watch_add").map(([, a]) => a.paths)).toEqual([folders]);

    const refreshesAfter = async (paths: string[]) => {
      fake.calls.length = 0;
      c.filesChanged(paths);
      await vi.advanceTimersByTimeAsync(GIT_STATE_DELAY_MS);
      return names().filter((n) => n === "git_status").length;
    };
    expect(await refreshesAfter(["/repo/.git/index.lock", "/repo/.git/config", "/repo/.git/COMMIT_EDITMSG", "/repo/src/a.ts"])).toBe(0);
    expect(await refreshesAfter(["/repo/.git/index.lock", "/repo/.git/index"])).toBe(1);
    expect(await refreshesAfter(["/repo/.git/refs/heads/main"])).toBe(1);
    expect(await refreshesAfter(["/repo/.git/logs/HEAD"])).toBe(1);

    // Another repository: the old folders are let go, the new ones watched.
    fake.calls.length = 0;
    fake.commands.set("git_panel_snapshot", () => ({ repo: { ...repo, repoRoot: "/other" }, status: { ...status([]), repoRoot: "/other" } }));
    c.follow("/other");
    await c.refresh();
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.calls.filter(([n]) => n === "fs_watch_remove").map(([, a]) => a.paths)).toEqual([folders]);
    expect(fake.calls.filter(([n]) => n === "git_watch_folders").map(([, a]) => a.repoRoot)).toEqual(["/other"]);
    expect(await refreshesAfter(["/repo/.git/index"])).toBe(0);

    c.stopWatching();
    c.dispose();
  });

  it.each([
    ["/r/.git/index", true],
    ["/r/.git/HEAD", true],
    ["/r/.git/packed-refs", true],
    ["/r/.git/FETCH_HEAD", true],
    ["/r/.git/index.lock", false],
    ["/r/.git/config", false],
    ["/r/.git/refs/stash", true],
    ["/r/.git/refs/heads/main.lock", false],
    ["/r/.git/refs/remotes/origin/main", true],
    ["/r/.git/logs/HEAD", true],
    ["/m/.git/worktrees/w/HEAD", true],
    ["/m/.git/worktrees/w/gitdir", false],
    ["/r/src/index", false],
  ])("%s is a state change: %s", (path, expected) => {
    const folders = ["/m/.git/worktrees/w", "/r/.git", "/r/.git/logs", "/r/.git/refs", "/r/.git/refs/heads", "/r/.git/refs/remotes/origin"];
    expect(isGitStateChange(path, folders)).toBe(expected);
  });
});

describe("remote actions", () => {
  it("blocks a diverged branch without any native call", async () => {
    const c = await shownRepo(status([], { upstream: "origin/main", ahead: 2, behind: 3 }));
    expect(await c.runRemoteAction()).toEqual({ ok: false, action: null, blocked: "diverged" });
    expect(names()).toEqual([]);
    c.dispose();
  });

  it.each([
    [0, 0, "fetch", ["git_fetch", "git_status"]],
    [0, 2, "pull", ["git_fetch", "git_pull_ff_only", "git_status"]],
    [2, 0, "push", ["git_push", "git_status"]],
  ])("contextual with %i ahead and %i behind runs %s", async (ahead, behind, action, calls) => {
    fake.commands.set("git_fetch", () => null);
    fake.commands.set("git_pull_ff_only", () => null);
    fake.commands.set("git_push", () => ({ remote: "origin", branch: "main", pushed: true }));
    const c = await shownRepo(status([], { upstream: "origin/main", ahead, behind }));
    expect(await c.runRemoteAction()).toEqual({ ok: true, action });
    expect(names()).toEqual(calls);
    expect(c.state.busyAction).toBeNull();
    c.dispose();
  });

  it("does not pull when the fetch before it fails, and keeps the error until a later success", async () => {
    const c = await shownRepo(status([], { upstream: "origin/main", behind: 1 }));
    fake.failing.set("git_fetch", "git fetch failed: no route");
    const busy: Array<string | null> = [];
    const stop = c.store.subscribe((s) => busy.push(s.busyAction));
    expect(await c.runRemoteAction("pull")).toEqual({ ok: false, action: "pull", error: "git fetch failed: no route" });
    stop();
    expect(names()).toEqual(["git_fetch", "git_status"]);
    expect(busy[0]).toBe("pull");
    expect(c.state).toMatchObject({ lastRemoteError: "git fetch failed: no route", busyAction: null, hasRepo: true });
    fake.failing.clear();
    fake.commands.set("git_fetch", () => null);
    await c.runRemoteAction("fetch");
    expect(c.state.lastRemoteError).toBeNull();
    c.dispose();
  });

  it("answers no-repo and missing-upstream before anything runs", async () => {
    const none = controller();
    expect(await none.runRemoteAction("push")).toEqual({ ok: false, action: null, blocked: "no-repo" });
    const c = await shownRepo(status([], { upstream: null, ahead: 1 }));
    expect(await c.runRemoteAction("push")).toEqual({ ok: false, action: null, blocked: "missing-upstream" });
    expect(names()).toEqual([]);
    await settle();
    c.dispose();
  });
});
