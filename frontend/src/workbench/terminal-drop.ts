// Files dragged in from the desktop onto a terminal pane: the pane under the pointer, and the
// paths as the shell must read them.
import { type LeafId, parseLeafId } from "../panes/leaf-id";

export interface DropPoint {
  x: number;
  y: number;
}

export interface DropView {
  width: number;
  height: number;
  ratio: number;
}

/**
 * The point in CSS pixels: the window shell may report device pixels, which only shows once a
 * position lies beyond the viewport.
 */
export function viewportPoint(pos: DropPoint, view: DropView): DropPoint {
  if (pos.x <= view.width && pos.y <= view.height) return pos;
  const ratio = view.ratio || 1;
  return { x: pos.x / ratio, y: pos.y / ratio };
}

export interface DropTarget {
  leafId: LeafId;
  element: HTMLElement;
}

/** The terminal pane under a point; null over anything else (the explorer, the AI dock). */
export function paneAt(
  pos: DropPoint | undefined,
  view: DropView,
  elementAt: (x: number, y: number) => Element | null,
): DropTarget | null {
  if (!pos) return null;
  const { x, y } = viewportPoint(pos, view);
  const element = elementAt(x, y)?.closest<HTMLElement>("[data-pane-leaf]") ?? null;
  const leafId = element ? parseLeafId(element.dataset.paneLeaf ?? "") : null;
  return element && leafId !== null ? { leafId, element } : null;
}

// A backslash is a path separator on Windows but escapes the next character in a POSIX shell.
const PLAIN_WINDOWS = /^[\p{L}\p{Nd}_@%+=:,./\\-]+$/u;
const PLAIN_POSIX = /^[\p{L}\p{Nd}_@%+=:,./-]+$/u;

/** One path as the shell reads it back unchanged. */
export function quoteDroppedPath(path: string, windows: boolean): string {
  if (windows) return PLAIN_WINDOWS.test(path) ? path : `"${path.replaceAll('"', '""')}"`;
  return PLAIN_POSIX.test(path) ? path : `'${path.replaceAll("'", "'\\''")}'`;
}

/** The text pasted for dropped paths: quoted, blank-separated, with one blank after the last. */
export function droppedPathsText(paths: readonly string[], windows: boolean): string {
  return paths.map((p) => quoteDroppedPath(p, windows)).join(" ") + " ";
}
