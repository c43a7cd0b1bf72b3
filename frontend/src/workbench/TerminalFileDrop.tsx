// Files dropped from the desktop onto a terminal pane are put at its prompt as quoted paths: into a
// block pane's input bar, else through the terminal's own paste (never with an Enter).
import { useEffect, useState } from "react";
import { createPortal } from "react-dom";
import { useT } from "../i18n";
import { listen } from "../ipc";
import { isWindows } from "../lib/platform";
import { typeIntoLeaf } from "../terminal/leaves/leaf-typing";
import { type DropPoint, droppedPathsText, paneAt, type DropTarget } from "./terminal-drop";

interface DragPayload {
  position?: DropPoint;
  paths?: string[];
}

function targetAt(pos: DropPoint | undefined): DropTarget | null {
  const view = { width: window.innerWidth, height: window.innerHeight, ratio: window.devicePixelRatio };
  return paneAt(pos, view, (x, y) => document.elementFromPoint(x, y));
}

export function TerminalFileDrop() {
  const t = useT();
  const [target, setTarget] = useState<HTMLElement | null>(null);

  useEffect(() => {
    const onMove = ({ payload }: { payload: DragPayload | null }) => setTarget(targetAt(payload?.position)?.element ?? null);
    const stops = [
      listen<DragPayload | null>("tavro://drag-enter", onMove),
      listen<DragPayload | null>("tavro://drag-over", onMove),
      listen("tavro://drag-leave", () => setTarget(null)),
      listen<DragPayload | null>("tavro://drag-drop", ({ payload }) => {
        setTarget(null);
        const paths = payload?.paths ?? [];
        const pane = paths.length > 0 ? targetAt(payload?.position) : null;
        if (pane) typeIntoLeaf(pane.leafId, droppedPathsText(paths, isWindows));
      }),
    ];
    for (const s of stops) s.catch((error: unknown) => console.error("[tavro] drag-drop listen failed:", error));
    return () => {
      for (const s of stops) void s.then((stop) => stop()).catch(() => {});
    };
  }, []);

  if (!target?.isConnected) return null;
  return createPortal(
    <div
      data-testid="terminal-drop-overlay"
      className="pointer-events-none absolute inset-0 z-30 flex items-center justify-center bg-primary/10 text-sm font-medium text-foreground ring-2 ring-primary/60 ring-inset"
    >
      {t("terminal.pane.dropPath")}
    </div>,
    target,
  );
}
