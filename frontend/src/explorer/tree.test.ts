import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type Disk, fakeTreeDeps } from "./testing/fake-tree-deps";
import { createExplorerTree, ExpandedMemory, invalidName, joinPath, parentOf } from "./tree";

const flush = () => new Promise((r) => setTimeout(r, 0));

function names(tree: ReturnType<typeof createExplorerTree>, path: string): string[] | string {
  const node = tree.store.getState().nodes.get(path);
  if (!node) return "none";
  if (node.status !== "loaded") return node.status;
  return node.entries.map((e) => e.name);
}

const baseDisk = (): Disk => ({
  "/w": ["src/", "docs/", "a.txt"],
  "/w/src": ["lib/", "main.ts"],
  "/w/src/lib": ["util.ts"],
  "/w/docs": ["guide.md"],
});

describe("path helpers", () => {
  it.each([
    ["/w", "a", "/w/a"],
    ["/", "a", "/a"],
    ["/w/", "a", "/w/a"],
  ])("joinPath(%s, %s) = %s", (dir, name, want) => expect(joinPath(dir, name)).toBe(want));

  it.each([
    ["/w/a", "/w"],
    ["/a", "/"],
    ["a", "/"],
  ])("parentOf(%s) = %s", (path, want) => expect(parentOf(path)).toBe(want));

  it.each([
    ["a/b", "A name can't contain “/”."],
    ["a\0b", "A name can't contain a NUL character."],
    ["..", "“..” can't be used as a name."],
    ["a b.txt", null],
  ])("invalidName(%j)", (name, want) => expect(invalidName(name)).toBe(want));
});

describe("explorer tree", () => {
  let disk: Disk;
  let f: ReturnType<typeof fakeTreeDeps>;
  let tree: ReturnType<typeof createExplorerTree>;

  beforeEach(async () => {
    disk = baseDisk();
    f = fakeTreeDeps(disk);
    tree = createExplorerTree(f.deps);
    tree.setRoot("/w");
    await flush();
    f.calls.length = 0;
  });
  afterEach(() => vi.restoreAllMocks());

  /** Opens folders one after another, each loaded before the next. */
  async function open(...paths: string[]) {
    for (const path of paths) {
      tree.toggle(path);
      await flush();
    }
  }

  /** A fresh tree of the root whose owner hears of renames and deletes; no calls recorded yet. */
  async function ownedTree() {
    const owner = { onPathRenamed: vi.fn(), onPathDeleted: vi.fn() };
    tree = createExplorerTree(f.deps, () => owner);
    tree.setRoot("/w");
    await flush();
    f.calls.length = 0;
    return owner;
  }

  it("loads and watches the root", () => {
    expect(names(tree, "/w")).toEqual(["src", "docs", "a.txt"]);
    expect(f.watching()).toEqual(["/w"]);
  });

  it("expands and collapses, keeping the node and releasing the watch", async () => {
    tree.toggle("/w/src");
    expect(names(tree, "/w/src")).toBe("loading");
    await flush();
    expect(names(tree, "/w/src")).toEqual(["lib", "main.ts"]);
    expect(f.watching()).toEqual(["/w", "/w/src"]);

    tree.toggle("/w/src");
    expect(tree.store.getState().expanded.has("/w/src")).toBe(false);
    expect(names(tree, "/w/src")).toEqual(["lib", "main.ts"]);
    expect(f.watching()).toEqual(["/w"]);

    // Again: the old entries show at once and load again.
    tree.toggle("/w/src");
    expect(names(tree, "/w/src")).toEqual(["lib", "main.ts"]);
    expect(f.calls.filter((c) => c.startsWith("read"))).toEqual(["read /w/src", "read /w/src"]);
  });

  it("watches only folders that show: collapsing a parent releases its open subfolders, opening it takes them back", async () => {
    await open("/w/src", "/w/src/lib");
    expect(f.watching()).toEqual(["/w", "/w/src", "/w/src/lib"]);
    tree.toggle("/w/src");
    expect(f.watching()).toEqual(["/w"]);
    await open("/w/src");
    expect(f.watching()).toEqual(["/w", "/w/src", "/w/src/lib"]);
    // Repeated expands hold one count per folder.
    tree.expand("/w/src");
    tree.expand("/w/src/lib");
    expect(f.watching()).toEqual(["/w", "/w/src", "/w/src/lib"]);
  });

  it("a folder opened before its parent loads once the parent opens", async () => {
    tree.expand("/w/src/lib");
    await flush();
    expect(names(tree, "/w/src/lib")).toBe("none");
    expect(f.watching()).toEqual(["/w"]);
    tree.expand("/w/src");
    await flush();
    expect(names(tree, "/w/src/lib")).toEqual(["util.ts"]);
    expect(f.watching()).toEqual(["/w", "/w/src", "/w/src/lib"]);
  });

  it("collapse all keeps only the root's watch", async () => {
    tree.toggle("/w/src");
    tree.toggle("/w/docs");
    await flush();
    tree.collapseAll();
    expect([...tree.store.getState().expanded]).toEqual([]);
    expect(f.watching()).toEqual(["/w"]);
  });

  it.each([
    ["a file in the root", ["/w/b.txt"], ["read /w"]],
    ["a file in an open folder", ["/w/src/new.ts"], ["read /w/src"]],
    ["an open folder itself", ["/w/src"], ["read /w", "read /w/src"]],
    ["a folder never loaded", ["/w/docs/x.md"], []],
  ])("on fs:changed for %s reloads the right folders", async (_what, paths, reads) => {
    await open("/w/src");
    f.calls.length = 0;
    tree.changed(paths);
    await flush();
    expect(f.calls.filter((c) => c.startsWith("read")).sort()).toEqual(reads);
  });

  it("picks up a file created on disk and keeps identical answers as they are", async () => {
    const before = tree.store.getState().nodes;
    tree.changed(["/w/a.txt"]);
    await flush();
    expect(tree.store.getState().nodes).toBe(before);
    disk["/w"] = [...disk["/w"]!, "b.txt"];
    tree.changed(["/w/b.txt"]);
    await flush();
    expect(names(tree, "/w")).toEqual(["src", "docs", "a.txt", "b.txt"]);
  });

  it("a subfolder deleted outside takes its nodes, open state and watches with it, in one release", async () => {
    await open("/w/src", "/w/src/lib");
    disk["/w"] = ["docs/", "a.txt"];
    delete disk["/w/src"];
    delete disk["/w/src/lib"];
    f.calls.length = 0;
    tree.changed(["/w/src"]);
    await flush();
    const s = tree.store.getState();
    expect([...s.nodes.keys()].sort()).toEqual(["/w"]);
    expect([...s.expanded]).toEqual([]);
    expect(f.calls.filter((c) => c.startsWith("unwatch"))).toEqual(["unwatch /w/src,/w/src/lib"]);
    expect(f.watching()).toEqual(["/w"]);
  });

  it("shows a failed load as an error node", async () => {
    disk["/w"] = [...disk["/w"]!, "gone/"];
    await open("/w/gone");
    expect(tree.store.getState().nodes.get("/w/gone")).toEqual({ status: "error", message: "No such file or directory (os error 2)" });
  });

  describe("create", () => {
    it.each([
      ["  a.txt  ", "file", "/w", ["createFile /w/a.txt", "read /w"]],
      ["util", "dir", "/w/docs", ["watch /w/docs", "read /w/docs", "createDir /w/docs/util", "read /w/docs"]],
      ["   ", "file", "/w", []],
    ] as const)("commitCreate(%j) of a %s in %s", async (name, kind, parent, calls) => {
      tree.beginCreate(parent, kind);
      expect(tree.store.getState().pendingCreate).toEqual({ parentPath: parent, kind });
      await tree.commitCreate(name);
      expect(f.calls).toEqual(calls);
      expect(tree.store.getState().pendingCreate).toBeNull();
    });

    it.each([["a/b"], ["a\0b"]])("refuses %j with a reason and calls nothing", async (name) => {
      tree.beginCreate("/w", "file");
      await tree.commitCreate(name);
      expect(f.calls).toEqual([]);
      expect(f.reports).toHaveLength(1);
      expect(tree.store.getState().pendingCreate).toBeNull();
    });

    it("a failed create says why and leaves the tree as it was", async () => {
      vi.spyOn(console, "error").mockImplementation(() => {});
      f.deps.createFile = async () => {
        throw "File exists (os error 17)";
      };
      const before = tree.store.getState().nodes;
      tree.beginCreate("/w", "file");
      await tree.commitCreate("a.txt");
      expect(f.reports).toEqual(["Couldn't create “a.txt”: File exists (os error 17)"]);
      expect(console.error).toHaveBeenCalledWith("fs_create_file failed:", "File exists (os error 17)");
      expect(tree.store.getState().nodes).toBe(before);
    });
  });

  describe("rename and move", () => {
    it.each([
      ["a.txt", []],
      ["   ", []],
      ["b/c", []],
    ])("renaming a.txt to %j calls nothing", async (name, calls) => {
      const owner = await ownedTree();
      tree.beginRename("/w/a.txt");
      await tree.commitRename(name);
      expect(f.calls).toEqual(calls);
      expect(owner.onPathRenamed).not.toHaveBeenCalled();
      expect(tree.store.getState().renaming).toBeNull();
    });


    it("renaming an open folder drops the old path's nodes and watches", async () => {
      await open("/w/src");
      tree.beginRename("/w/src");
      await tree.commitRename("source");
      await flush();
      const s = tree.store.getState();
      expect(s.nodes.has("/w/src")).toBe(false);
      expect(s.expanded.has("/w/src")).toBe(false);
      expect(f.watching()).toEqual(["/w"]);
      expect(names(tree, "/w")).toEqual(["docs", "a.txt", "source"]);
    });


    it("a move onto a name the folder already holds warns and calls nothing", async () => {
      const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
      disk["/w/docs"] = ["guide.md", "a.txt"];
      await open("/w/docs");
      f.calls.length = 0;
      await tree.movePath("/w/a.txt", "/w/docs");
      expect(f.calls).toEqual([]);
      expect(warn).toHaveBeenCalledWith('move skipped: "a.txt" already exists in /w/docs');
      expect(f.reports).toHaveLength(1);
    });

    it("a move into its own folder does nothing; a refused move says why and changes nothing", async () => {
      vi.spyOn(console, "error").mockImplementation(() => {});
      await tree.movePath("/w/a.txt", "/w");
      expect(f.calls).toEqual([]);
      disk["/w"] = [...disk["/w"]!, "locked.txt"];
      await tree.refresh("/w");
      const before = tree.store.getState().nodes;
      await tree.movePath("/w/locked.txt", "/w/docs");
      expect(f.reports).toEqual(["Couldn't move “locked.txt”: Permission denied (os error 13)"]);
      expect(tree.store.getState().nodes).toBe(before);
    });
  });

  it.each([
    {
      what: "renaming tells the owner and reloads the parent",
      folder: null,
      change: async () => {
        tree.beginRename("/w/a.txt");
        await tree.commitRename(" b.txt ");
      },
      calls: ["rename /w/a.txt /w/b.txt", "read /w"],
      told: ["onPathRenamed", "/w/a.txt", "/w/b.txt"],
      shows: ["/w", ["src", "docs", "b.txt"]],
    },
    {
      what: "moving into an open folder tells the owner and reloads both folders",
      folder: "/w/docs",
      change: () => tree.movePath("/w/a.txt", "/w/docs"),
      calls: ["rename /w/a.txt /w/docs/a.txt", "read /w", "read /w/docs"],
      told: ["onPathRenamed", "/w/a.txt", "/w/docs/a.txt"],
      shows: ["/w/docs", ["guide.md", "a.txt"]],
    },
    {
      what: "deleting tells the owner and reloads the parent",
      folder: null,
      change: () => tree.deletePath("/w/a.txt"),
      calls: ["trash /w/a.txt", "read /w"],
      told: ["onPathDeleted", "/w/a.txt"],
      shows: ["/w", ["src", "docs"]],
    },
  ] as const)("$what", async ({ folder, change, calls, told, shows }) => {
    const owner = await ownedTree();
    if (folder) {
      await open(folder);
      f.calls.length = 0;
    }
    await change();
    // The change itself, then the reloads (in any order).
    expect([f.calls[0], ...f.calls.slice(1).sort()]).toEqual(calls);
    const [hook, ...args] = told;
    expect(owner[hook]).toHaveBeenCalledWith(...args);
    expect(names(tree, shows[0])).toEqual(shows[1]);
  });

  it("remembers open folders per root and releases everything when the root changes", async () => {
    await open("/w/src");
    disk["/other"] = ["x/"];
    tree.setRoot("/other");
    await flush();
    expect(f.watching()).toEqual(["/other"]);
    tree.setRoot("/w");
    await flush();
    expect([...tree.store.getState().expanded]).toEqual(["/w/src"]);
    expect(names(tree, "/w/src")).toEqual(["lib", "main.ts"]);
    expect(f.watching()).toEqual(["/w", "/w/src"]);
    tree.dispose();
    expect(f.watching()).toEqual([]);
  });

  it("drops an answer for an older root", async () => {
    let release!: () => void;
    const slow = new Promise<void>((r) => (release = r));
    const read = f.deps.readDir;
    f.deps.readDir = async (path, ...rest) => {
      if (path === "/w/src") await slow;
      return read(path, ...rest);
    };
    tree.toggle("/w/src");
    disk["/x"] = [];
    tree.setRoot("/x");
    release();
    await flush();
    expect(tree.store.getState().nodes.has("/w/src")).toBe(false);
  });
});

describe("expanded-folder memory", () => {
  it("keeps the last 8 roots, reading moves a root to the newest place", () => {
    const m = new ExpandedMemory();
    for (let i = 1; i <= 8; i++) m.save(`/r${i}`, [`/r${i}/a`]);
    expect(m.read("/r1")).toEqual(["/r1/a"]);
    m.save("/r9", ["/r9/a"]);
    expect(m.read("/r2")).toEqual([]);
    expect(m.read("/r1")).toEqual(["/r1/a"]);
    m.save("/r1", []);
    expect(m.read("/r1")).toEqual([]);
  });
});
