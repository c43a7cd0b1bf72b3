// The explorer tree as a React hook, wired to the native commands, the change events, the
// listing preferences and the page's toasts; and the watch helpers other views share.
import { useEffect, useRef, useState } from "react";
import { useStore } from "zustand";
import { toast } from "../lib/toast";
import { onFsChanged } from "../lib/fs-changed";
import { native } from "../lib/native";
import { prefsStore } from "../lib/prefs";
import { createExplorerTree, type ExplorerTree, type TreeCallbacks, type TreeDeps, type TreeState } from "./tree";

/** Registers folders with the change watcher; a refusal is not the caller's concern. */
export function watchFolders(paths: string[]): void {
  if (paths.length > 0) native.fsWatchAdd({ paths }).catch(() => {});
}

export function unwatchFolders(paths: string[]): void {
  if (paths.length > 0) native.fsWatchRemove({ paths }).catch(() => {});
}

export const nativeTreeDeps: TreeDeps = {
  readDir: (path, showHidden, gitDecorations) => native.fsReadDir({ path, showHidden, gitDecorations }),
  watchAdd: watchFolders,
  watchRemove: unwatchFolders,
  createFile: (path) => native.fsCreateFile({ path }),
  createDir: (path) => native.fsCreateDir({ path }),
  rename: (from, to) => native.fsRename({ from, to }),
  trash: (path) => native.fsDelete({ path }),
  prefs: () => {
    const p = prefsStore.getState();
    return { showHidden: p.showHidden, gitDecorations: p.explorerGitDecorations };
  },
  report: (title, detail) => void toast.error(title, { description: detail }),
};

export type UseExplorerTree = TreeState & Omit<ExplorerTree, "store" | "setRoot" | "dispose" | "changed" | "reloadLoaded" | "watched">;

/** The tree of one root for as long as the calling view lives. */
export function useExplorerTree(root: string | null, callbacks: TreeCallbacks, deps: TreeDeps = nativeTreeDeps): UseExplorerTree {
  const callbacksRef = useRef(callbacks);
  callbacksRef.current = callbacks;
  const [tree] = useState(() => createExplorerTree(deps, () => callbacksRef.current));

  useEffect(() => {
    tree.setRoot(root);
  }, [tree, root]);
  useEffect(() => () => tree.dispose(), [tree]);

  useEffect(() => {
    let live = true;
    const stop = onFsChanged((paths) => live && tree.changed(paths));
    return () => {
      live = false;
      void stop.then((f) => f()).catch(() => {});
    };
  }, [tree]);

  const showHidden = useStore(prefsStore, (s) => s.showHidden);
  const decorations = useStore(prefsStore, (s) => s.explorerGitDecorations);
  const firstPrefs = useRef(true);
  useEffect(() => {
    if (firstPrefs.current) {
      firstPrefs.current = false;
      return;
    }
    tree.reloadLoaded();
  }, [tree, showHidden, decorations]);

  const state = useStore(tree.store);
  return {
    ...state,
    toggle: tree.toggle,
    expand: tree.expand,
    refresh: tree.refresh,
    collapseAll: tree.collapseAll,
    beginCreate: tree.beginCreate,
    cancelCreate: tree.cancelCreate,
    commitCreate: tree.commitCreate,
    beginRename: tree.beginRename,
    cancelRename: tree.cancelRename,
    commitRename: tree.commitRename,
    deletePath: tree.deletePath,
    movePath: tree.movePath,
  };
}
