// Moving entries by drag within the explorer and copying in files dropped from the desktop: the
// folder under the pointer as the drop target, the label that follows a drag, and a collapsed
// folder that opens when a drag rests on it.
import { type PointerEvent as ReactPointerEvent, type RefObject, useCallback, useEffect, useRef, useState } from "react";
import { toast } from "../lib/toast";
import { listen } from "../ipc";
import { native } from "../lib/native";
import { errorText } from "../lib/utils";
import type { EntryRow } from "./rows";
import { isWithin, parentOf } from "./tree";
import type { UseExplorerTree } from "./use-explorer-tree";

export const DRAG_THRESHOLD_PX = 5;
export const HOVER_EXPAND_MS = 700;

/** The folder a row stands for as a target: a folder itself, a file's parent. */
function folderOfRowElement(el: Element | null): string | null {
  const row = el?.closest<HTMLElement>("[data-row-path]");
  if (!row) return null;
  const path = row.dataset.rowPath!;
  return row.dataset.isDir === "true" ? path : parentOf(path);
}

/** The drag under way and the drop target, for the list to draw; `pressRow` may start a drag. */
export function useExplorerDrag(root: string, treeRef: RefObject<UseExplorerTree>, listRef: RefObject<HTMLDivElement | null>) {
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const [drag, setDrag] = useState<{ path: string; name: string; x: number; y: number } | null>(null);
  // A click that ends a drag is not a click on the row.
  const swallowClick = useRef(false);

  // ---- moving by drag ----
  const dragState = useRef<{ path: string; name: string; startX: number; startY: number; started: boolean; target: string | null } | null>(null);

  const dragTargetAt = useCallback(
    (x: number, y: number, dragged: string): string | null => {
      const el = document.elementFromPoint(x, y);
      const folder = folderOfRowElement(el) ?? root;
      if (isWithin(folder, dragged) || folder === parentOf(dragged)) return null;
      return folder;
    },
    [root],
  );

  useEffect(() => {
    const move = (e: PointerEvent) => {
      const d = dragState.current;
      if (!d) return;
      if (!d.started) {
        if (Math.hypot(e.clientX - d.startX, e.clientY - d.startY) < DRAG_THRESHOLD_PX) return;
        d.started = true;
      }
      d.target = dragTargetAt(e.clientX, e.clientY, d.path);
      setDrag({ path: d.path, name: d.name, x: e.clientX, y: e.clientY });
      setDropTarget(d.target);
    };
    const up = () => {
      const d = dragState.current;
      dragState.current = null;
      if (!d?.started) return;
      swallowClick.current = true;
      setTimeout(() => (swallowClick.current = false), 0);
      setDrag(null);
      setDropTarget(null);
      if (d.target !== null) void treeRef.current.movePath(d.path, d.target);
    };
    const cancel = () => {
      dragState.current = null;
      setDrag(null);
      setDropTarget(null);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", cancel);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", cancel);
    };
  }, [dragTargetAt]);

  // ---- copying in from the desktop ----
  const osTargetAt = useCallback(
    (pos: { x: number; y: number } | undefined): string | null => {
      if (!pos) return null;
      let { x, y } = pos;
      if (x > window.innerWidth || y > window.innerHeight) {
        x /= window.devicePixelRatio || 1;
        y /= window.devicePixelRatio || 1;
      }
      const el = document.elementFromPoint(x, y);
      const folder = folderOfRowElement(el);
      if (folder !== null) return folder;
      return el && listRef.current?.contains(el) ? root : null;
    },
    [root],
  );

  useEffect(() => {
    type DragPayload = { position?: { x: number; y: number }; paths?: string[] };
    const stops = [
      listen<DragPayload>("tavro://drag-enter", ({ payload }) => setDropTarget(osTargetAt(payload?.position))),
      listen<DragPayload>("tavro://drag-over", ({ payload }) => setDropTarget(osTargetAt(payload?.position))),
      listen("tavro://drag-leave", () => setDropTarget(null)),
      listen<DragPayload>("tavro://drag-drop", ({ payload }) => {
        setDropTarget(null);
        const target = osTargetAt(payload?.position);
        const paths = payload?.paths ?? [];
        if (target === null || paths.length === 0) return;
        native.fsCopy({ sources: paths, destDir: target }).then(
          () => void treeRef.current.refresh(target),
          (error: unknown) => void toast.error(`Copy failed: ${errorText(error)}`),
        );
      }),
    ];
    for (const s of stops) s.catch((error: unknown) => console.error("[tavro] explorer drop listen failed:", error));
    return () => {
      for (const s of stops) void s.then((f) => f()).catch(() => {});
    };
  }, [osTargetAt]);

  // A collapsed folder under either kind of drag opens after a while.
  useEffect(() => {
    if (dropTarget === null || dropTarget === root || treeRef.current.expanded.has(dropTarget)) return;
    const timer = setTimeout(() => treeRef.current.expand(dropTarget), HOVER_EXPAND_MS);
    return () => clearTimeout(timer);
  }, [dropTarget, root]);

  const pressRow = (r: EntryRow, e: ReactPointerEvent) => {
    dragState.current = { path: r.path, name: r.name, startX: e.clientX, startY: e.clientY, started: false, target: null };
  };
  return { drag, dropTarget, swallowClick, pressRow };
}
