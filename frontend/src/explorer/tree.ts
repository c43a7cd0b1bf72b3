// The explorer's tree: one root folder, loaded lazily folder by folder, following the disk through
// the change watcher, and the file operations the explorer offers. It renders nothing; the panel
// draws rows from its state. Paths are strings with '/' separators built from the root by
// appending '/' and a name, and are compared as strings.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { DirEntry } from "../lib/native";
import { errorText } from "../lib/utils";

export type TreeNode =
  | { status: "loading" }
  | { status: "loaded"; entries: readonly DirEntry[] }
  | { status: "error"; message: string };

export type CreateKind = "file" | "dir";

export interface TreeState {
  root: string | null;
  nodes: ReadonlyMap<string, TreeNode>;
  /** Folders shown open; the root is always shown and is never in the set. */
  expanded: ReadonlySet<string>;
  pendingCreate: { parentPath: string; kind: CreateKind } | null;
  renaming: string | null;
}

/** What the tree needs of the native side and the page. */
export interface TreeDeps {
  readDir(path: string, showHidden: boolean, gitDecorations: boolean): Promise<readonly DirEntry[]>;
  watchAdd(paths: string[]): void;
  watchRemove(paths: string[]): void;
  createFile(path: string): Promise<unknown>;
  createDir(path: string): Promise<unknown>;
  rename(from: string, to: string): Promise<unknown>;
  trash(path: string): Promise<unknown>;
  prefs(): { showHidden: boolean; gitDecorations: boolean };
  /** Tells the user why an operation did not happen. */
  report(title: string, detail: string): void;
  memory?: ExpandedMemory;
}

export interface TreeCallbacks {
  onPathRenamed?: (from: string, to: string) => void;
  onPathDeleted?: (path: string) => void;
}

// ---- path helpers ----------------------------------------------------------------------------------

export function joinPath(dir: string, name: string): string {
  return dir.endsWith("/") ? dir + name : `${dir}/${name}`;
}

/** The part before the last '/'; "/" when that is the first character or there is none. */
export function parentOf(path: string): string {
  const i = path.lastIndexOf("/");
  return i <= 0 ? "/" : path.slice(0, i);
}

export function isWithin(path: string, folder: string): boolean {
  return path === folder || path.startsWith(folder.endsWith("/") ? folder : `${folder}/`);
}

export function baseName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

/** Why a typed name cannot name an entry, or null when it can. */
export function invalidName(name: string): string | null {
  if (name.includes("/")) return "A name can't contain “/”.";
  if (name.includes("\0")) return "A name can't contain a NUL character.";
  if (name === "." || name === "..") return `“${name}” can't be used as a name.`;
  return null;
}


// ---- expanded-folder memory ------------------------------------------------------------------------

/** The folders that were open under each of the last few roots, newest last. */
export class ExpandedMemory {
  private readonly roots = new Map<string, string[]>();
  constructor(private readonly limit = 8) {}

  save(root: string, folders: readonly string[]): void {
    this.roots.delete(root);
    if (folders.length === 0) return;
    this.roots.set(root, [...folders]);
    while (this.roots.size > this.limit) this.roots.delete(this.roots.keys().next().value as string);
  }

  read(root: string): string[] {
    const folders = this.roots.get(root);
    if (!folders) return [];
    this.roots.delete(root);
    this.roots.set(root, folders);
    return [...folders];
  }
}

/** One memory for the whole page; it outlives a tree but not a reload. */
export const pageExpandedMemory = new ExpandedMemory();

// ---- the tree --------------------------------------------------------------------------------------

export interface ExplorerTree {
  store: StoreApi<TreeState>;
  setRoot(root: string | null): void;
  toggle(path: string): void;
  expand(path: string): void;
  refresh(path: string): Promise<void>;
  collapseAll(): void;
  beginCreate(parentPath: string, kind: CreateKind): void;
  cancelCreate(): void;
  commitCreate(name: string): Promise<void>;
  beginRename(path: string): void;
  cancelRename(): void;
  commitRename(name: string): Promise<void>;
  deletePath(path: string): Promise<void>;
  movePath(from: string, destDir: string): Promise<void>;
  /** The paths of one "fs:changed" batch. */
  changed(paths: readonly string[]): void;
  /** The listing preferences changed: every loaded folder loads again. */
  reloadLoaded(): void;
  /** The folders registered with the watcher by this tree. */
  watched(): ReadonlySet<string>;
  /** Remembers the open folders and releases every watch. */
  dispose(): void;
}

function sameEntries(a: readonly DirEntry[], b: readonly DirEntry[]): boolean {
  if (a.length !== b.length) return false;
  return a.every((e, i) => e.name === b[i]!.name && e.kind === b[i]!.kind && e.gitignored === b[i]!.gitignored);
}

export function createExplorerTree(deps: TreeDeps, callbacks: () => TreeCallbacks = () => ({})): ExplorerTree {
  const memory = deps.memory ?? pageExpandedMemory;
  const store = createStore<TreeState>()(() => ({
    root: null,
    nodes: new Map(),
    expanded: new Set(),
    pendingCreate: null,
    renaming: null,
  }));
  const get = () => store.getState();
  const watchedSet = new Set<string>();
  // Bumped on every root change: answers for an older root are dropped.
  let generation = 0;

  const setNode = (path: string, node: TreeNode) => {
    const nodes = new Map(get().nodes);
    nodes.set(path, node);
    store.setState({ nodes });
  };

  /** An open folder is shown when every folder between it and the root is open too. */
  const isShown = (path: string, expanded: ReadonlySet<string> = get().expanded): boolean => {
    const root = get().root;
    if (root === null || !isWithin(path, root)) return false;
    for (let p = path; p !== root; p = parentOf(p)) {
      if (!expanded.has(p)) return false;
      if (p === "/" || parentOf(p) === p) return false;
    }
    return true;
  };

  /** The open folders at or below `path` that show once `path` is open. */
  const shownBelow = (path: string, expanded: ReadonlySet<string>): string[] =>
    [...expanded].filter((p) => isWithin(p, path) && isShown(p, expanded));

  const watch = (paths: readonly string[]) => {
    const added = paths.filter((p) => !watchedSet.has(p));
    for (const p of added) watchedSet.add(p);
    if (added.length > 0) deps.watchAdd(added);
  };
  const release = (paths: readonly string[]) => {
    const removed = paths.filter((p) => watchedSet.has(p));
    for (const p of removed) watchedSet.delete(p);
    if (removed.length > 0) deps.watchRemove(removed);
  };

  async function load(path: string): Promise<void> {
    const gen = generation;
    if (get().nodes.get(path)?.status !== "loaded") setNode(path, { status: "loading" });
    const { showHidden, gitDecorations } = deps.prefs();
    let entries: readonly DirEntry[];
    try {
      entries = await deps.readDir(path, showHidden, gitDecorations);
    } catch (error) {
      if (gen === generation && get().nodes.has(path)) setNode(path, { status: "error", message: errorText(error) });
      return;
    }
    // A folder pruned while it loaded (its parent lost it) stays gone.
    if (gen !== generation || !get().nodes.has(path)) return;
    const current = get().nodes.get(path);
    if (current?.status === "loaded" && sameEntries(current.entries, entries)) return;

    // Folders that went away take their nodes, open state and watches with them.
    const dirs = new Set(entries.filter((e) => e.kind === "dir").map((e) => joinPath(path, e.name)));
    const vanished = [...get().nodes.keys()].filter((p) => p !== path && parentOf(p) === path && !dirs.has(p));
    const gone = new Set<string>();
    for (const p of [...get().nodes.keys(), ...get().expanded, ...watchedSet]) {
      if (vanished.some((v) => isWithin(p, v))) gone.add(p);
    }
    const nodes = new Map(get().nodes);
    for (const p of gone) nodes.delete(p);
    nodes.set(path, { status: "loaded", entries });
    const expanded = new Set([...get().expanded].filter((p) => !gone.has(p)));
    store.setState({ nodes, expanded });
    release([...gone]);
  }

  /** Runs a change on disk; a failure is logged and reported under `title`, and answers false. */
  async function changeDisk(command: string, title: string, change: () => Promise<unknown>): Promise<boolean> {
    try {
      await change();
      return true;
    } catch (error) {
      console.error(`${command} failed:`, error);
      deps.report(title, errorText(error));
      return false;
    }
  }

  function openFolder(path: string): void {
    const expanded = new Set(get().expanded);
    expanded.add(path);
    store.setState({ expanded });
    // Open folders below it show again: watch them and catch up with what changed meanwhile
    // (or load them for the first time: a folder can be opened before its parent).
    const shown = shownBelow(path, expanded);
    watch(shown);
    for (const p of shown) void load(p);
  }

  function closeFolder(path: string): void {
    const before = get().expanded;
    const hidden = shownBelow(path, before);
    const expanded = new Set(before);
    expanded.delete(path);
    store.setState({ expanded });
    release(hidden);
  }

  const tree: ExplorerTree = {
    store,

    setRoot(root) {
      const old = get().root;
      if (old === root) return;
      if (old !== null) memory.save(old, [...get().expanded]);
      release([...watchedSet]);
      generation += 1;
      if (root === null) {
        store.setState({ root: null, nodes: new Map(), expanded: new Set(), pendingCreate: null, renaming: null });
        return;
      }
      const remembered = memory.read(root).filter((p) => p !== root && isWithin(p, root));
      store.setState({ root, nodes: new Map(), expanded: new Set(remembered), pendingCreate: null, renaming: null });
      const shown = [root, ...remembered.filter((p) => isShown(p))];
      for (const p of shown) void load(p);
      watch(shown);
    },

    toggle(path) {
      if (get().expanded.has(path)) closeFolder(path);
      else openFolder(path);
    },

    expand(path) {
      if (!get().expanded.has(path)) openFolder(path);
    },

    refresh: (path) => load(path),

    collapseAll() {
      const root = get().root;
      store.setState({ expanded: new Set() });
      release([...watchedSet].filter((p) => p !== root));
    },

    beginCreate(parentPath, kind) {
      store.setState({ renaming: null, pendingCreate: { parentPath, kind } });
      if (parentPath === get().root) return;
      if (!get().expanded.has(parentPath)) openFolder(parentPath);
      else if (!get().nodes.has(parentPath)) void load(parentPath);
    },

    cancelCreate() {
      store.setState({ pendingCreate: null });
    },

    async commitCreate(rawName) {
      const pending = get().pendingCreate;
      if (!pending) return;
      const name = rawName.trim();
      try {
        if (name === "") return;
        const invalid = invalidName(name);
        if (invalid !== null) {
          deps.report(`Couldn't create “${name}”`, invalid);
          return;
        }
        const path = joinPath(pending.parentPath, name);
        const command = pending.kind === "dir" ? "fs_create_dir" : "fs_create_file";
        const create = () => (pending.kind === "dir" ? deps.createDir(path) : deps.createFile(path));
        if (await changeDisk(command, `Couldn't create “${name}”`, create)) await load(pending.parentPath);
      } finally {
        if (get().pendingCreate === pending) store.setState({ pendingCreate: null });
      }
    },

    beginRename(path) {
      store.setState({ pendingCreate: null, renaming: path });
    },

    cancelRename() {
      store.setState({ renaming: null });
    },

    async commitRename(rawName) {
      const from = get().renaming;
      if (from === null) return;
      try {
        const name = rawName.trim();
        const parent = parentOf(from);
        const oldName = parent === "/" ? from.slice(1) : from.slice(parent.length + 1);
        if (name === "" || name === oldName) return;
        const invalid = invalidName(name);
        if (invalid !== null) {
          deps.report(`Couldn't rename “${oldName}”`, invalid);
          return;
        }
        const to = joinPath(parent, name);
        if (!(await changeDisk("fs_rename", `Couldn't rename “${oldName}”`, () => deps.rename(from, to)))) return;
        callbacks().onPathRenamed?.(from, to);
        await load(parent);
      } finally {
        if (get().renaming === from) store.setState({ renaming: null });
      }
    },

    async deletePath(path) {
      if (!(await changeDisk("fs_delete", `Couldn't move “${baseName(path)}” to the trash`, () => deps.trash(path)))) return;
      callbacks().onPathDeleted?.(path);
      await load(parentOf(path));
    },

    async movePath(from, destDir) {
      const name = baseName(from);
      const to = joinPath(destDir, name);
      if (to === from) return;
      const dest = get().nodes.get(destDir);
      if (dest?.status === "loaded" && dest.entries.some((e) => e.name === name)) {
        console.warn(`move skipped: "${name}" already exists in ${destDir}`);
        deps.report(`Couldn't move “${name}”`, `“${name}” already exists in ${destDir}`);
        return;
      }
      if (!(await changeDisk("fs_rename (move)", `Couldn't move “${name}”`, () => deps.rename(from, to)))) return;
      callbacks().onPathRenamed?.(from, to);
      await Promise.all([load(parentOf(from)), load(destDir)]);
    },

    changed(paths) {
      const nodes = get().nodes;
      const marked = new Set<string>();
      for (const p of paths) {
        const parent = parentOf(p);
        if (nodes.get(parent)?.status === "loaded") marked.add(parent);
        if (nodes.get(p)?.status === "loaded") marked.add(p);
      }
      for (const p of marked) void load(p);
    },

    reloadLoaded() {
      for (const [p, node] of get().nodes) if (node.status === "loaded") void load(p);
    },

    watched: () => watchedSet,

    dispose() {
      tree.setRoot(null);
    },
  };
  return tree;
}
