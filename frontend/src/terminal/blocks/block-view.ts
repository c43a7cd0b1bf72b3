// Where the blocks stand on the pane: the emulator's screen measured in pixels, and the boxes of
// the blocks in view.
import type { Terminal } from "@xterm/xterm";
import { blockLines, cursorLine, type FinishedBlock, type LiveBlock, markerLine } from "./block-records";

/** Row height and where the emulator's screen starts, in pixels; null before layout. */
export interface ScreenGeometry {
  rowHeight: number;
  offset: number;
}

/** A block in view, in pixels from the top of the pane. */
export interface BlockBox {
  id: string;
  command: string;
  cwd: string;
  exitCode: number | null;
  startedAt: number;
  /** null while it runs. */
  finishedAt: number | null;
  running: boolean;
  ok: boolean;
  top: number;
  bottom: number;
  headerTop: number;
}

export interface BlockView {
  blocks: BlockBox[];
  /** The last block that starts above the viewport and reaches into it. */
  sticky: BlockBox | null;
}

/**
 * The emulator's screen geometry, measured once and again only when the screen's box changes:
 * reading layout at every frame of a flood would make the page lay out its rows twice.
 */
export class ScreenMeasure {
  private measured: ScreenGeometry | null = null;
  private boxWatch: ResizeObserver | null = null;

  constructor(
    private readonly term: Terminal,
    /** Called when the screen's or the pane's box changed. */
    private readonly changed: () => void,
    /** Stands in for measuring (tests). */
    private readonly measure?: () => ScreenGeometry | null,
  ) {}

  /** Forgets the last measure (the emulator's rows changed). */
  forget(): void {
    this.measured = null;
  }

  geometry(): ScreenGeometry | null {
    if (this.measure) return this.measure();
    if (this.measured) return this.measured;
    const element = this.term.element;
    const screen = element?.querySelector<HTMLElement>(".xterm-screen");
    if (!element || !screen || this.term.rows <= 0) return null;
    const parent = element.parentElement?.parentElement ?? element;
    const box = screen.getBoundingClientRect();
    if (box.height <= 0) return null;
    const geometry = { rowHeight: box.height / this.term.rows, offset: box.top - parent.getBoundingClientRect().top };
    if (typeof ResizeObserver === "undefined") return geometry;
    if (!this.boxWatch) {
      // The screen's or the pane's box changed (a resize, another font, a pane moved): measure again.
      this.boxWatch = new ResizeObserver(() => {
        this.measured = null;
        this.changed();
      });
      this.boxWatch.observe(screen);
      this.boxWatch.observe(parent);
    }
    this.measured = geometry;
    return geometry;
  }

  dispose(): void {
    this.boxWatch?.disconnect();
    this.boxWatch = null;
  }
}

/** The boxes of the finished blocks and the running one that reach into the viewport. */
export function blocksInView(term: Terminal, geo: ScreenGeometry, entries: readonly FinishedBlock[], live: LiveBlock | null): BlockView {
  const first = term.buffer.active.viewportY;
  const last = first + term.rows - 1;
  const box = (b: LiveBlock, start: number, end: number, finished: FinishedBlock | null): BlockBox => {
    const top = geo.offset + (start - first) * geo.rowHeight;
    // Above the command line the shell echoed, however many rows it wrapped into.
    const echoed = b.commandStart ? markerLine(b.commandStart) : null;
    const commandLine = echoed !== null && echoed < start ? echoed : start - 1;
    const headerTop = geo.offset + (commandLine - first) * geo.rowHeight - 1.5 * geo.rowHeight;
    const exitCode = finished?.exitCode ?? null;
    return {
      id: b.id,
      command: b.command,
      cwd: b.cwd,
      exitCode,
      startedAt: b.startedAt,
      finishedAt: finished?.finishedAt ?? null,
      running: finished === null,
      ok: exitCode === 0 || exitCode === null,
      top,
      bottom: geo.offset + (end - first + 1) * geo.rowHeight,
      headerTop: commandLine >= first ? Math.max(geo.offset, headerTop) : headerTop,
    };
  };

  const blocks: BlockBox[] = [];
  let sticky: BlockBox | null = null;
  // The first block whose range ends at or after the viewport's first line.
  let lo = 0;
  let hi = entries.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const r = blockLines(entries[mid]!);
    if (r === null || r[1] < first) lo = mid + 1;
    else hi = mid;
  }
  for (let i = lo; i < entries.length; i++) {
    const block = entries[i]!;
    const r = blockLines(block);
    if (r === null) continue;
    if (r[0] > last) break;
    if (r[1] < first) continue;
    const b = box(block, r[0], r[1], block);
    if (r[0] < first) sticky = b;
    blocks.push(b);
  }
  const liveStart = live ? markerLine(live.start) : null;
  if (live && liveStart !== null) {
    const end = Math.max(liveStart, cursorLine(term));
    if (liveStart <= last && end >= first) {
      const b = box(live, liveStart, end, null);
      if (liveStart < first) sticky = b;
      blocks.push(b);
    }
  }
  return { blocks, sticky };
}
