// The explorer tree's dependencies over a folder tree on paper: what it reads, watches and changes.
import type { DirEntry } from "../../lib/native";
import { ExpandedMemory, parentOf, type TreeDeps } from "../tree";

/** A folder tree on paper: folder path → its entries ("name/" for a folder). */
export type Disk = Record<string, string[]>;

const entry = (name: string): DirEntry => ({
  name: name.replace(/\/$/, ""),
  kind: name.endsWith("/") ? "dir" : "file",
  size: 0,
  mtime: 0,
  gitignored: false,
});

/** Deps that read and change `disk` in place and record each call ("read /w", "trash /w/a.txt", ...). */
export function fakeTreeDeps(disk: Disk) {
  const calls: string[] = [];
  const reports: string[] = [];
  const watchCount = new Map<string, number>();
  const memory = new ExpandedMemory();
  const deps: TreeDeps = {
    readDir: async (path) => {
      calls.push(`read ${path}`);
      const list = disk[path];
      if (!list) throw "No such file or directory (os error 2)";
      return list.map(entry);
    },
    watchAdd: (paths) => {
      calls.push(`watch ${paths.join(",")}`);
      for (const p of paths) watchCount.set(p, (watchCount.get(p) ?? 0) + 1);
    },
    watchRemove: (paths) => {
      calls.push(`unwatch ${paths.join(",")}`);
      for (const p of paths) watchCount.set(p, (watchCount.get(p) ?? 0) - 1);
    },
    createFile: async (path) => {
      calls.push(`createFile ${path}`);
      const parent = parentOf(path);
      disk[parent] = [...(disk[parent] ?? []), path.slice(parent.length + 1)];
    },
    createDir: async (path) => {
      calls.push(`createDir ${path}`);
      const parent = parentOf(path);
      disk[parent] = [...(disk[parent] ?? []), `${path.slice(parent.length + 1)}/`];
      disk[path] = [];
    },
    rename: async (from, to) => {
      calls.push(`rename ${from} ${to}`);
      if (from.includes("locked")) throw "Permission denied (os error 13)";
      const fromParent = parentOf(from);
      const name = from.slice(fromParent.length + 1);
      const old = disk[fromParent]!.find((e) => e.replace(/\/$/, "") === name)!;
      disk[fromParent] = disk[fromParent]!.filter((e) => e !== old);
      const toParent = parentOf(to);
      disk[toParent] = [...(disk[toParent] ?? []), to.slice(toParent.length + 1) + (old.endsWith("/") ? "/" : "")];
    },
    trash: async (path) => {
      calls.push(`trash ${path}`);
      const parent = parentOf(path);
      disk[parent] = disk[parent]!.filter((e) => e.replace(/\/$/, "") !== path.slice(parent.length + 1));
      for (const k of Object.keys(disk)) if (k === path || k.startsWith(`${path}/`)) delete disk[k];
    },
    prefs: () => ({ showHidden: false, gitDecorations: true }),
    report: (title, detail) => void reports.push(`${title}: ${detail}`),
    memory,
  };
  /** Folders this tree holds a watch on, by count (never more than one each). */
  const watching = () => [...watchCount].filter(([, n]) => n !== 0).map(([p, n]) => (n === 1 ? p : `${p}×${n}`)).sort();
  return { deps, calls, reports, watching, memory };
}
