// Cuts a block-mode terminal's scroll-back into command blocks by the OSC 133 marks its shell
// sends: each command with its output, its directory, its exit code and its times. The blocks are
// anchored by markers in the emulator's buffer, so they follow the lines as the buffer scrolls.
import type { IDecoration, IDisposable, IMarker, Terminal } from "@xterm/xterm";
import type { BlockMode } from "../leaves/leaf-registry";
import { osc133Letter } from "../osc";

export const MAX_BLOCKS = 1000;
/** What zsh ("%", "#" for root) and fish ("⏎") put after output that did not end its line. */
const LINE_END_MARKS = new Set(["%", "#", "\u23ce"]);
const OK_COLOUR = "#5fb3b3";
const FAILED_COLOUR = "#e5706b";

/** A finished block's mark in the scroll bar's overview ruler, coloured by its exit status. */
function rulerMark(term: Terminal, end: IMarker, exitCode: number | null): IDecoration | undefined {
  try {
    return term.registerDecoration({ marker: end, width: 1, overviewRulerOptions: { color: exitCode === 0 || exitCode === null ? OK_COLOUR : FAILED_COLOUR } });
  } catch {
    // the ruler is an extra
    return undefined;
  }
}

/** A block, wherever its lines are held: `L` is a marker in the buffer, or a buffer line. */
interface BlockAt<L> {
  id: string;
  command: string;
  cwd: string;
  startedAt: number;
  start: L;
  /** Where the shell echoed the command line (its prompt's end), when known. */
  commandStart: L | null;
}

/** A block whose command has ended. */
interface EndedBlockAt<L> extends BlockAt<L> {
  /** null when the shell sent no number. */
  exitCode: number | null;
  finishedAt: number;
  end: L;
}

export interface FinishedBlock extends EndedBlockAt<IMarker> {
  decoration: IDecoration | undefined;
}

export type LiveBlock = BlockAt<IMarker>;

/** A tracker's blocks by buffer line, kept while its emulator goes to another pane. */
export interface SavedBlocks {
  entries: Array<EndedBlockAt<number>>;
  live: BlockAt<number> | null;
  seq: number;
  cwd: string;
  phase: "prompt" | "running";
  inCommand: boolean;
  sawMark: boolean;
  promptStart: { line: number; x: number } | null;
  /** The cursor's buffer line when the blocks were saved: lines are placed relative to it. */
  cursorLine: number;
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

export interface BlockText {
  command: string;
  cwd: string;
  exitCode: number | null;
  output: string;
}

/** The rows around the prompt that hold nothing, in pixels from the top of the pane. */
export interface PromptRegion {
  rowHeight: number;
  /** The top of the cursor's row. */
  cursorTop: number;
  /** The top of the highest blank row right above it. */
  top: number;
  /** The bottom of the lowest blank row below it (the cursor's row at least). */
  bottom: number;
  /** The row right above the blank rows holds text (output that did not end with a line break). */
  belowOutput: boolean;
}

/** Blank rows above the prompt counted as free: the rows the shells reserve, and a little more. */
const MAX_FREE_ROWS = 4;

/** Row height and where the emulator's screen starts, in pixels; null before layout. */
export interface ScreenGeometry {
  rowHeight: number;
  offset: number;
}

export interface TrackerOptions {
  /** A working-directory report turned into a path, or null when it is refused. */
  readCwd: (payload: string) => string | null;
  onCwd?: (cwd: string) => void;
  onMode?: (mode: BlockMode) => void;
  /** Called at most once per frame after the blocks or the view changed. */
  onView?: () => void;
  /** Every OSC 133 mark, before it is applied. */
  onMark?: (letter: string) => void;
  measure?: () => ScreenGeometry | null;
  now?: () => number;
  schedule?: (run: () => void) => () => void;
}

/** The leading integer of an exit status ("  -3xyz" → -3), or null. */
export function parseExitCode(status: string): number | null {
  const m = /^\s*([+-]?\d+)/.exec(status);
  if (!m) return null;
  const code = Number.parseInt(m[1]!, 10);
  return Number.isFinite(code) ? code : null;
}

/** Splits an OSC 133 payload into its letter and argument ("C;ls -l" → C, "ls -l"; "Done" → no letter). */
export function splitMark(payload: string): { letter: string; arg: string } {
  return { letter: osc133Letter(payload), arg: payload.charAt(1) === ";" ? payload.slice(2) : "" };
}

function defaultSchedule(run: () => void): () => void {
  if (typeof requestAnimationFrame === "function") {
    const id = requestAnimationFrame(run);
    return () => cancelAnimationFrame(id);
  }
  const id = setTimeout(run, 16);
  return () => clearTimeout(id);
}

function markerLine(marker: IMarker): number | null {
  return marker.isDisposed || marker.line < 0 ? null : marker.line;
}

export class BlockTracker {
  readonly entries: FinishedBlock[] = [];
  live: LiveBlock | null = null;
  cwd = "";
  selectedId: string | null = null;
  phase: "prompt" | "running" = "prompt";
  altScreen = false;
  inCommand = false;
  /** Any OSC 133 mark arrived. */
  sawMark = false;
  /** Where the shell's command line starts at this prompt (the B mark), while known. */
  private promptStart: { marker: IMarker; x: number } | null = null;
  private seq = 0;
  private reported: BlockMode = "prompt";
  private cancelView: (() => void) | null = null;
  private readonly disposables: IDisposable[] = [];
  private disposed = false;
  // Measured once and again only when the screen's box changes: reading layout at every frame of
  // a flood would make the page lay out its rows twice.
  private measured: ScreenGeometry | null = null;
  private boxWatch: ResizeObserver | null = null;

  constructor(
    readonly term: Terminal,
    private readonly options: TrackerOptions,
  ) {}

  /** Takes over OSC 7 and 133 of the emulator and watches its screen switches. */
  attach(): IDisposable[] {
    const term = this.term;
    this.disposables.push(
      term.parser.registerOscHandler(133, (data) => this.mark(data)),
      term.parser.registerOscHandler(7, (data) => this.directory(data)),
      term.onWriteParsed(() => this.checkScreen()),
      term.onScroll(() => this.viewChanged()),
      term.onResize(() => {
        this.measured = null;
        this.viewChanged();
      }),
    );
    this.checkScreen();
    return [{ dispose: () => this.dispose() }];
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.dropPromptStart();
    for (const d of this.disposables.splice(0)) d.dispose();
    this.cancelView?.();
    this.cancelView = null;
    this.boxWatch?.disconnect();
    this.boxWatch = null;
  }

  get mode(): BlockMode {
    return this.altScreen ? "alt" : this.phase;
  }

  private now(): number {
    return this.options.now?.() ?? Date.now();
  }

  // ---- marks ----------------------------------------------------------------------------------

  mark(payload: string): boolean {
    const { letter, arg } = splitMark(payload);
    this.sawMark = true;
    this.options.onMark?.(letter);
    switch (letter) {
      case "A":
        this.inCommand = false;
        this.phase = "prompt";
        break;
      case "B":
        this.inCommand = true;
        this.phase = "prompt";
        this.markPromptStart();
        // A prompt drawn anew without a command between (the raw view's switch, a redrawn line)
        // moves the cursor's row: what stands at the prompt follows it.
        this.viewChanged();
        break;
      case "C":
        this.inCommand = true;
        this.phase = "running";
        this.startBlock(arg);
        break;
      case "D":
        this.inCommand = false;
        this.finishBlock(arg);
        this.phase = "prompt";
        break;
      default:
        break;
    }
    this.announceMode();
    return true;
  }

  private directory(payload: string): boolean {
    if (this.inCommand) return true;
    const path = this.options.readCwd(payload);
    if (path !== null) {
      this.cwd = path;
      this.options.onCwd?.(path);
    }
    return true;
  }

  /**
   * A command line went to the shell: until the shell starts it or draws a prompt again, the
   * shell is not at the prompt (it may be asking for the rest of the line), so keys go to it.
   */
  expectCommand(): void {
    if (this.phase === "running") return;
    this.inCommand = true;
    this.phase = "running";
    // The prompt's end stays known: the command line is echoed from there.
    this.announceMode();
  }

  private markPromptStart(): void {
    this.dropPromptStart();
    const marker = this.term.registerMarker(0);
    if (marker) this.promptStart = { marker, x: this.term.buffer.active.cursorX };
  }

  private dropPromptStart(): void {
    const start = this.promptStart;
    this.promptStart = null;
    if (start && start.marker !== this.live?.commandStart) start.marker.dispose();
  }

  /**
   * What the shell's own line editor holds at this prompt: the text between the prompt's end and
   * the cursor (in block mode the shell draws nothing else there). Null when not at a prompt.
   */
  shellLineText(): string | null {
    const start = this.promptStart;
    if (this.phase !== "prompt" || this.altScreen || !start) return null;
    const from = markerLine(start.marker);
    if (from === null) return null;
    const buffer = this.term.buffer.active;
    const to = this.cursorLine();
    if (to < from || (to === from && buffer.cursorX <= start.x)) return "";
    let text = "";
    for (let y = from; y <= to; y++) {
      const line = buffer.getLine(y);
      if (!line) break;
      if (y > from && !line.isWrapped) text += "\n";
      text += line.translateToString(false, y === from ? start.x : 0, y === to ? buffer.cursorX : undefined);
    }
    return text;
  }

  private announceMode(): void {
    const mode = this.mode;
    if (mode === this.reported) return;
    this.reported = mode;
    this.options.onMode?.(mode);
  }

  private checkScreen(): void {
    const alt = this.term.buffer.active.type === "alternate";
    if (alt === this.altScreen) return;
    this.altScreen = alt;
    this.announceMode();
    this.viewChanged();
  }

  private startBlock(command: string): void {
    if (this.live) this.finishBlock("");
    const start = this.term.registerMarker(0);
    if (!start) return;
    // The command line the shell echoed since its prompt ended belongs to the block.
    const prompt = this.promptStart;
    const promptLine = prompt ? markerLine(prompt.marker) : null;
    const commandStart = prompt && promptLine !== null && promptLine <= start.line ? prompt.marker : null;
    if (commandStart) this.promptStart = null;
    this.live = { id: `b${++this.seq}`, command, cwd: this.cwd, startedAt: this.now(), start, commandStart };
    this.viewChanged();
  }

  private finishBlock(status: string): void {
    const live = this.live;
    if (!live) return;
    this.live = null;
    const exitCode = parseExitCode(status);
    const end = this.term.registerMarker(0);
    if (!end) {
      live.start.dispose();
      live.commandStart?.dispose();
      this.viewChanged();
      return;
    }
    const decoration = rulerMark(this.term, end, exitCode);
    this.entries.push({ ...live, exitCode, finishedAt: this.now(), end, decoration });
    while (this.entries.length > MAX_BLOCKS) {
      const old = this.entries.shift()!;
      old.start.dispose();
      old.end.dispose();
      old.commandStart?.dispose();
      old.decoration?.dispose();
      if (old.id === this.selectedId) this.selectedId = null;
    }
    this.viewChanged();
  }

  /** Coalesces view changes to one call per frame. */
  viewChanged(): void {
    if (this.cancelView || this.disposed || !this.options.onView) return;
    const schedule = this.options.schedule ?? defaultSchedule;
    this.cancelView = schedule(() => {
      this.cancelView = null;
      if (!this.disposed) this.options.onView?.();
    });
  }

  // ---- ranges -----------------------------------------------------------------------------------

  /** The buffer lines of a finished block, or null when its lines are gone. */
  range(block: FinishedBlock): [number, number] | null {
    const start = markerLine(block.start);
    const end = markerLine(block.end);
    if (start === null || end === null) return null;
    return [start, Math.max(start, end)];
  }

  private cursorLine(): number {
    const buffer = this.term.buffer.active;
    return buffer.baseY + buffer.cursorY;
  }

  hasAnyBlock(): boolean {
    return this.entries.length > 0 || this.live !== null;
  }

  // ---- geometry ---------------------------------------------------------------------------------

  private geometry(): ScreenGeometry | null {
    if (this.options.measure) return this.options.measure();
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
        this.viewChanged();
      });
      this.boxWatch.observe(screen);
      this.boxWatch.observe(parent);
    }
    this.measured = geometry;
    return geometry;
  }

  visibleBlocks(): BlockView {
    const none: BlockView = { blocks: [], sticky: null };
    if (this.altScreen || this.term.rows <= 0) return none;
    const geo = this.geometry();
    if (!geo) return none;
    const first = this.term.buffer.active.viewportY;
    const last = first + this.term.rows - 1;
    const box = (
      b: { id: string; command: string; cwd: string; startedAt: number; commandStart: IMarker | null },
      start: number,
      end: number,
      finished: FinishedBlock | null,
    ): BlockBox => {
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
    let hi = this.entries.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      const r = this.range(this.entries[mid]!);
      if (r === null || r[1] < first) lo = mid + 1;
      else hi = mid;
    }
    for (let i = lo; i < this.entries.length; i++) {
      const block = this.entries[i]!;
      const r = this.range(block);
      if (r === null) continue;
      if (r[0] > last) break;
      if (r[1] < first) continue;
      const b = box(block, r[0], r[1], block);
      if (r[0] < first) sticky = b;
      blocks.push(b);
    }
    const live = this.live;
    const liveStart = live ? markerLine(live.start) : null;
    if (live && liveStart !== null) {
      const end = Math.max(liveStart, this.cursorLine());
      if (liveStart <= last && end >= first) {
        const b = box(live, liveStart, end, null);
        if (liveStart < first) sticky = b;
        blocks.push(b);
      }
    }
    return { blocks, sticky };
  }

  /** Pixels from the top of the pane to the top of the cursor's row; null in the alternate screen or before layout. */
  promptTop(): number | null {
    return this.promptRegion()?.cursorTop ?? null;
  }

  /** Pixels from the top of the pane to the bottom of the cursor's row; null as for promptTop. */
  promptBottom(): number | null {
    const region = this.promptRegion();
    return region ? region.cursorTop + region.rowHeight : null;
  }

  /**
   * Where the input bar may stand without covering anything: the cursor's row with the blank rows
   * right above it (the shell's reserved rows, up to `MAX_FREE_ROWS`) and below it, in view. Null
   * in the alternate screen, before layout, or while the cursor's row is out of view.
   */
  promptRegion(): PromptRegion | null {
    if (this.altScreen) return null;
    const geo = this.geometry();
    if (!geo) return null;
    const buffer = this.term.buffer.active;
    const first = buffer.viewportY;
    const last = first + this.term.rows - 1;
    const cursor = this.cursorLine();
    if (cursor < first || cursor > last) return null;
    const blank = (y: number) => (buffer.getLine(y)?.translateToString(true) ?? "") === "";
    let above = 0;
    while (above < MAX_FREE_ROWS && cursor - above - 1 >= first && blank(cursor - above - 1)) above++;
    let below = 0;
    while (cursor + below + 1 <= last && blank(cursor + below + 1)) below++;
    const cursorTop = geo.offset + (cursor - first) * geo.rowHeight;
    const over = cursor - above - 1;
    return {
      rowHeight: geo.rowHeight,
      cursorTop,
      top: cursorTop - above * geo.rowHeight,
      bottom: cursorTop + (below + 1) * geo.rowHeight,
      belowOutput: above < MAX_FREE_ROWS && over >= first && !blank(over),
    };
  }

  // ---- selection and navigation -----------------------------------------------------------------

  private blockAtLine(line: number): FinishedBlock | null {
    for (let i = this.entries.length - 1; i >= 0; i--) {
      const r = this.range(this.entries[i]!);
      if (r && r[0] <= line && line <= r[1]) return this.entries[i]!;
    }
    return null;
  }

  private select(block: FinishedBlock, r: [number, number]): void {
    this.term.selectLines(r[0], r[1]);
    this.selectedId = block.id;
  }

  /** Toggles the selection of the block under a pointer at `y` pixels from the top of the pane. */
  selectBlockAt(y: number): void {
    const geo = this.geometry();
    if (!geo) return;
    const line = this.term.buffer.active.viewportY + Math.floor((y - geo.offset) / geo.rowHeight);
    const block = this.blockAtLine(line);
    if (!block) {
      this.clearSelection();
      return;
    }
    if (block.id === this.selectedId && this.term.hasSelection()) {
      this.clearSelection();
      return;
    }
    this.select(block, this.range(block)!);
  }

  clearSelection(): boolean {
    const had = this.selectedId !== null || this.term.hasSelection();
    this.selectedId = null;
    this.term.clearSelection();
    return had;
  }

  navigate(d: -1 | 1): void {
    if (this.entries.length === 0) return;
    const at = this.selectedId === null ? -1 : this.entries.findIndex((b) => b.id === this.selectedId);
    let i: number;
    if (at >= 0 && this.term.hasSelection()) i = at + d;
    else if (d === -1) i = this.entries.length - 1;
    else return;
    for (; i >= 0 && i < this.entries.length; i += d) {
      const block = this.entries[i]!;
      const r = this.range(block);
      if (!r) continue;
      this.select(block, r);
      this.term.scrollToLine(Math.max(0, r[0] - 2));
      this.viewChanged();
      return;
    }
  }

  // ---- keeping the blocks while the emulator is lent out ------------------------------------------

  /** The blocks by buffer line, for `restoreState` on the emulator that replays this screen. */
  saveState(): SavedBlocks {
    const line = (m: IMarker | null) => (m ? markerLine(m) : null);
    const entries: SavedBlocks["entries"] = [];
    for (const b of this.entries) {
      const start = markerLine(b.start);
      const end = markerLine(b.end);
      if (start === null || end === null) continue;
      entries.push({
        id: b.id,
        command: b.command,
        cwd: b.cwd,
        exitCode: b.exitCode,
        startedAt: b.startedAt,
        finishedAt: b.finishedAt,
        start,
        end,
        commandStart: line(b.commandStart),
      });
    }
    const live = this.live;
    const liveStart = live ? markerLine(live.start) : null;
    const prompt = this.promptStart;
    const promptLine = prompt ? markerLine(prompt.marker) : null;
    return {
      entries,
      live:
        live && liveStart !== null
          ? { id: live.id, command: live.command, cwd: live.cwd, startedAt: live.startedAt, start: liveStart, commandStart: line(live.commandStart) }
          : null,
      seq: this.seq,
      cwd: this.cwd,
      phase: this.phase,
      inCommand: this.inCommand,
      sawMark: this.sawMark,
      promptStart: prompt && promptLine !== null ? { line: promptLine, x: prompt.x } : null,
      cursorLine: this.cursorLine(),
    };
  }

  /**
   * Takes over saved blocks once the saved screen has been replayed into this emulator: lines are
   * placed by their distance from the cursor, which the replay puts back where it was; blocks
   * whose lines did not come back are dropped.
   */
  restoreState(saved: SavedBlocks): void {
    const shift = this.cursorLine() - saved.cursorLine;
    const mark = (line: number | null): IMarker | null => {
      if (line === null || line + shift < 0) return null;
      const marker = this.term.registerMarker(line + shift - this.cursorLine());
      return marker && !marker.isDisposed && marker.line >= 0 ? marker : null;
    };
    for (const b of saved.entries) {
      const start = mark(b.start);
      const end = start ? mark(b.end) : null;
      if (!start || !end) {
        start?.dispose();
        continue;
      }
      this.entries.push({ ...b, start, end, commandStart: mark(b.commandStart), decoration: rulerMark(this.term, end, b.exitCode) });
    }
    if (saved.live) {
      const start = mark(saved.live.start);
      if (start) this.live = { ...saved.live, start, commandStart: mark(saved.live.commandStart) };
    }
    this.seq = Math.max(this.seq, saved.seq);
    if (this.cwd === "") this.cwd = saved.cwd;
    this.sawMark ||= saved.sawMark;
    if (saved.promptStart) {
      const marker = mark(saved.promptStart.line);
      if (marker) {
        this.dropPromptStart();
        this.promptStart = { marker, x: saved.promptStart.x };
      }
    }
    this.phase = saved.phase;
    this.inCommand = saved.inCommand;
    this.announceMode();
    this.viewChanged();
  }

  // ---- keys typed while a command ran ------------------------------------------------------------

  /**
   * Output that takes `typed` off the end of the running command's output, where the terminal
   * echoed the keys while the command ran (with the mark and blanks zsh and fish put after an
   * unended line); to be parsed right before the command's end mark. Null when the screen does
   * not end with them there, or they lie beyond the screen's reach.
   */
  typedEchoEraser(typed: string): string | null {
    const live = this.live;
    const buffer = this.term.buffer.active;
    if (!live || typed === "" || this.altScreen || buffer.type !== "normal") return null;
    const first = markerLine(live.start);
    if (first === null) return null;
    const cursorY = this.cursorLine();
    let start = this.echoStart(typed, cursorY, buffer.cursorX);
    if (!start && cursorY - 1 >= first) {
      // The shell marked the unended line and went on at the next row's start.
      const before = buffer.getLine(cursorY)?.translateToString(false, 0, buffer.cursorX) ?? "";
      const mark = this.lastFilledCell(cursorY - 1);
      if (before.trim() === "" && mark !== null && LINE_END_MARKS.has(mark.chars)) start = this.echoStart(typed, cursorY - 1, mark.x);
    }
    if (!start || start.y < first || start.y < buffer.baseY) return null;
    const at = (y: number, x: number) => `\x1b[${y - buffer.baseY + 1};${x + 1}H`;
    let out = `${at(start.y, start.x)}\x1b[K`;
    for (let y = start.y + 1; y <= cursorY; y++) out += `${at(y, 0)}\x1b[2K`;
    return out + at(start.y, start.x);
  }

  /** Where `text` starts when it ends right before (y, x), following wrapped rows back; null when it does not. */
  private echoStart(text: string, y: number, x: number): { y: number; x: number } | null {
    const buffer = this.term.buffer.active;
    const chars = [...text];
    for (let i = chars.length - 1; i >= 0; i--) {
      for (;;) {
        x--;
        if (x < 0) {
          if (!buffer.getLine(y)?.isWrapped) return null;
          y--;
          x = this.term.cols - 1;
        }
        const cell = buffer.getLine(y)?.getCell(x);
        if (!cell) return null;
        if (cell.getWidth() === 0) continue;
        // A blank cell reads as nothing.
        if ((cell.getChars() || " ") !== chars[i]) return null;
        break;
      }
    }
    return { y, x };
  }

  /** The last cell of row `y` that holds more than a blank. */
  private lastFilledCell(y: number): { x: number; chars: string } | null {
    const line = this.term.buffer.active.getLine(y);
    for (let x = this.term.cols - 1; line && x >= 0; x--) {
      const chars = line.getCell(x)?.getChars() ?? "";
      if (chars.trim() !== "") return { x, chars };
    }
    return null;
  }

  // ---- reading ----------------------------------------------------------------------------------

  /** The lines of a finished block, trailing blanks and trailing empty lines dropped. */
  readBlock(id: string): BlockText | null {
    const block = this.entries.find((b) => b.id === id);
    if (!block) return null;
    const r = this.range(block);
    const lines: string[] = [];
    if (r) {
      const buffer = this.term.buffer.active;
      for (let y = r[0]; y <= r[1]; y++) lines.push(buffer.getLine(y)?.translateToString(true).replace(/\s+$/, "") ?? "");
    }
    while (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
    return { command: block.command, cwd: block.cwd, exitCode: block.exitCode, output: lines.join("\n") };
  }
}
