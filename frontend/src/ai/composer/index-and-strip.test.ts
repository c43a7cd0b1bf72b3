import { beforeEach, describe, expect, it, vi } from "vitest";
import { sharedNative as fake } from "../../lib/testing/fake-native";
import { cachedFileIndex, clearFileIndexCache, FILE_INDEX_TTL_MS, fileIndex } from "./file-index";
import { readStripGit } from "./StatusStrip";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

beforeEach(() => {
  fake.reset();
  clearFileIndexCache();
});

describe("workspace file index", () => {
  const listings = () => fake.calls.filter(([cmd]) => cmd === "fs_list_files").map(([, a]) => a.root);

  it("lists a root once per 60 s, sharing a request that is running", async () => {
    let n = 0;
    fake.commands.set("fs_list_files", () => ({ files: [`f${++n}`], truncated: false, skipped: [] }));
    let now = 1000;
    const clock = () => now;
    const [a, b] = await Promise.all([fileIndex("/w", clock), fileIndex("/w", clock)]);
    expect(a).toBe(b);
    now += FILE_INDEX_TTL_MS - 1;
    expect((await fileIndex("/w", clock)).files).toEqual(["f1"]);
    await fileIndex("/other", clock);
    now += 1;
    expect((await fileIndex("/w", clock)).files).toEqual(["f3"]);
    expect(listings()).toEqual(["/w", "/other", "/w"]);
  });

  it("keeps the earlier listing when a new one fails", async () => {
    fake.commands.set("fs_list_files", () => ({ files: ["a"], truncated: true, skipped: [] }));
    let now = 0;
    await fileIndex("/w", () => now);
    fake.failing.set("fs_list_files", "gone");
    now = FILE_INDEX_TTL_MS;
    await expect(fileIndex("/w", () => now)).rejects.toBe("gone");
    expect(cachedFileIndex("/w")?.files).toEqual(["a"]);
  });
});

describe("status strip", () => {
  it.each([
    ["the status's branch and its count", { repo: { branch: "main" }, status: { branch: "feature", changedFiles: [{}, {}] } }, { branch: "feature", changes: 2 }],
    ["the repository's branch without a status", { repo: { branch: "main" }, status: null }, { branch: "main", changes: 0 }],
    ["outside a repository only the folder", { repo: null, status: null }, { branch: null, changes: 0 }],
  ])("shows %s", async (_title, snapshot, shown) => {
    fake.commands.set("git_panel_snapshot", () => snapshot);
    expect(await readStripGit("/w")).toEqual(shown);
    expect(fake.calls.find(([cmd]) => cmd === "git_panel_snapshot")?.[1]).toMatchObject({ cwd: "/w" });
  });

  it("a failing snapshot hides the branch and the count", async () => {
    fake.failing.set("git_panel_snapshot", "not authorized");
    expect(await readStripGit("/w")).toEqual({ branch: null, changes: 0 });
  });
});
