import { describe, expect, it } from "vitest";
import type { GitStatus, GitStatusEntry } from "../lib/git-types";
import type { DirEntry } from "../lib/native";
import { buildRows, gitCodeMap, gitLookup, keptSelection } from "./rows";
import { fakeTreeDeps } from "./testing/fake-tree-deps";
import { createExplorerTree } from "./tree";
import { fileIconName, folderIconName } from "./file-icons";
import type { TreeNode } from "./tree";

const dir = (name: string, gitignored = false): DirEntry => ({ name, kind: "dir", size: 0, mtime: 0, gitignored });
const file = (name: string, gitignored = false): DirEntry => ({ name, kind: "file", size: 0, mtime: 0, gitignored });

function change(path: string, x: string, y: string, more: Partial<GitStatusEntry> = {}): GitStatusEntry {
  return { path, originalPath: null, indexStatus: x, worktreeStatus: y, staged: x !== " " && x !== "?", unstaged: y !== " ", untracked: x === "?", ...more } as GitStatusEntry;
}

function status(repoRoot: string, changedFiles: GitStatusEntry[]): GitStatus {
  return { repoRoot, branch: "main", upstream: null, ahead: 0, behind: 0, isDetached: false, truncated: false, changedFiles, stashCount: 0 };
}

describe("rows", () => {
  const nodes = new Map<string, TreeNode>([
    ["/w", { status: "loaded", entries: [dir("node_modules", true), dir("src"), file("a.txt")] }],
    ["/w/node_modules", { status: "loaded", entries: [dir("pkg")] }],
    ["/w/node_modules/pkg", { status: "loaded", entries: [file("index.js")] }],
    ["/w/src", { status: "loading" }],
  ]);

  it("walks open folders depth first with pending, loading and rename rows", () => {
    const rows = buildRows(
      {
        root: "/w",
        nodes,
        expanded: new Set(["/w/node_modules", "/w/node_modules/pkg", "/w/src"]),
        pendingCreate: { parentPath: "/w/node_modules", kind: "file" },
        renaming: "/w/a.txt",
      },
      () => "M",
    );
    expect(rows.map((r) => `${r.kind}:${r.key}:${r.depth}`)).toEqual([
      "entry:/w/node_modules:0",
      "pending:pending:/w/node_modules:1",
      "entry:/w/node_modules/pkg:1",
      "entry:/w/node_modules/pkg/index.js:2",
      "entry:/w/src:0",
      "status:loading:/w/src:1",
      "rename:rename:/w/a.txt:0",
    ]);
    // An ignored folder's whole subtree is ignored and has no status colour.
    const index = rows.find((r) => r.key === "/w/node_modules/pkg/index.js");
    expect(index).toMatchObject({ gitignored: true, gitStatusCode: null });
    expect(rows.find((r) => r.key === "/w/src")).toMatchObject({ gitignored: false, gitStatusCode: "M" });
  });
});

describe("selection after a delete", () => {
  it.each([
    ["the deleted file", "/w/b.txt", null],
    ["a file below a deleted folder", "/w/src/main.ts", null],
    ["a file that stays", "/w/a.txt", "/w/a.txt"],
    ["nothing", null, null],
  ])("selecting %s", async (_what, selected, kept) => {
    const tree = createExplorerTree(fakeTreeDeps({ "/w": ["src/", "a.txt", "b.txt"], "/w/src": ["main.ts"] }).deps);
    tree.setRoot("/w");
    tree.expand("/w/src");
    await new Promise((r) => setTimeout(r, 0));
    const rowsNow = () => buildRows(tree.store.getState(), () => null);
    expect(keptSelection(rowsNow(), selected)).toBe(selected);
    await tree.deletePath(selected?.startsWith("/w/src") ? "/w/src" : "/w/b.txt");
    expect(keptSelection(rowsNow(), selected)).toBe(kept);
  });
});

describe("git decorations", () => {
  it.each([
    ["modified in the work tree", change("a", " ", "M"), "M"],
    ["staged add", change("a", "A", " "), "A"],
    ["untracked", change("a", "?", "?"), "U"],
    ["conflicted", change("a", "U", "U"), "U"],
    ["staged rename", change("a", "R", " "), "R"],
    ["copied", change("a", "C", " "), "R"],
    ["deleted in the work tree", change("a", " ", "D"), "D"],
    ["added then modified: the work tree wins", change("a", "A", "M"), "M"],
    ["type change", change("a", " ", "T"), "M"],
  ])("%s", (_what, entry, code) => {
    expect(gitCodeMap(status("/r", [entry])).get("a")).toBe(code);
  });

  it("folders take the strongest code of their files", () => {
    const map = gitCodeMap(status("/r", [change("x/y/m.ts", " ", "M"), change("d/gone.ts", " ", "D"), change("d/new.ts", "?", "?")]));
    expect([map.get("x"), map.get("x/y"), map.get("d")]).toEqual(["M", "M", "U"]);
  });

  it.each([
    ["the repository is the root", "/r", "/r", null, "/r/x/y/m.ts", "M"],
    ["the repository inside the root", "/w/r", "/w", null, "/w/r/x", "M"],
    ["the root inside the repository", "/r", "/r/x", null, "/r/x/y/m.ts", "M"],
    ["the root through a link", "/real/r", "/link", "/real/r", "/link/x/y/m.ts", "M"],
    ["an unrelated repository", "/other", "/w", null, "/w/x", null],
    ["a clean file", "/r", "/r", null, "/r/clean.ts", null],
  ])("%s", (_what, repo, root, canonical, path, code) => {
    const lookup = gitLookup(status(repo, [change("x/y/m.ts", " ", "M")]), root, canonical);
    expect(lookup ? lookup(path) : null).toBe(code);
  });
});

describe("file icons", () => {
  it.each([
    ["main.ts", "typescript"],
    ["App.tsx", "typescript-react"],
    ["a.test.ts", "typescript-test"],
    ["types.d.ts", "typescript-def"],
    ["package.json", "package-json"],
    ["README.md", "readme"],
    [".env.local", "env"],
    ["Dockerfile.dev", "docker"],
    ["archive.tar.gz", "zip"],
    [".bashrc", "file"],
    ["untitled", "file"],
  ])("%s → %s", (name, icon) => expect(fileIconName(name)).toBe(icon));

  it.each([
    ["src", false, "folder-src"],
    ["src", true, "folder-src-open"],
    ["whatever", true, "folder-open"],
    ["", false, "folder"],
  ])("folder %j open=%s → %s", (name, open, icon) => expect(folderIconName(name, open)).toBe(icon));
});
