// Open editors in step with the disk: reloads on writes by others and on changes the watcher
// reports, and a watch on every folder that holds an open editor.
import { useEffect, useRef } from "react";
import { listen } from "../../ipc";
import { onFsChanged } from "../../lib/fs-changed";
import { native } from "../../lib/native";
import { editorHandles } from "./handles";
import { useWorkbenchTabs, workbenchTabs } from "./store";
import type { WorkbenchTab } from "../../panes/types";

const norm = (p: string) => p.replace(/\\/g, "/");

/** The folder of a file path: up to its last separator; a path whose only separator leads gives the root. */
export function folderOf(path: string): string {
  const i = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  if (i < 0) return path;
  return i === 0 ? path.slice(0, 1) : path.slice(0, i);
}

function reloadEditorsOf(paths: ReadonlySet<string>): void {
  for (const tab of workbenchTabs().getState().tabs) {
    if (tab.kind !== "editor" || !paths.has(norm(tab.path))) continue;
    editorHandles.get(tab.id)?.reload();
  }
}

export function useEditorDiskSync(): void {
  const folders = useWorkbenchTabs((s) =>
    [...new Set(s.tabs.filter((t) => t.kind === "editor").map((t) => folderOf((t as { path: string }).path)))].sort().join("\u0000"),
  );

  useEffect(() => {
    const stops: Array<Promise<() => void>> = [
      listen<{ path: string; source: string | null }>("fs:file-written", ({ payload }) => {
        if (payload?.source === "editor" || typeof payload?.path !== "string") return;
        reloadEditorsOf(new Set([norm(payload.path)]));
      }),
      onFsChanged((paths) => reloadEditorsOf(new Set(paths.map(norm)))),
    ];
    return () => {
      for (const stop of stops) void stop.then((f) => f()).catch(() => {});
    };
  }, []);

  // An approved AI change is on its way to disk: editors of that file read it again, once per approval.
  useEffect(() => {
    const seen = new Set<string>();
    const check = (tabs: readonly WorkbenchTab[]) => {
      for (const tab of tabs) {
        if (tab.kind !== "ai-diff" || tab.status !== "approved" || seen.has(tab.approvalId)) continue;
        seen.add(tab.approvalId);
        reloadEditorsOf(new Set([norm(tab.path)]));
      }
    };
    check(workbenchTabs().getState().tabs);
    return workbenchTabs().subscribe((state, prev) => {
      if (state.tabs !== prev.tabs) check(state.tabs);
    });
  }, []);

  const watched = useRef<ReadonlySet<string>>(new Set());
  useEffect(() => {
    const wanted = new Set(folders ? folders.split("\u0000") : []);
    const added = [...wanted].filter((f) => !watched.current.has(f));
    const removed = [...watched.current].filter((f) => !wanted.has(f));
    watched.current = wanted;
    if (added.length > 0) native.fsWatchAdd({ paths: added }).catch(() => {});
    if (removed.length > 0) native.fsWatchRemove({ paths: removed }).catch(() => {});
  }, [folders]);
}
