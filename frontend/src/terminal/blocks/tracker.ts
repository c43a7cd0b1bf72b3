// Cuts a block-mode terminal's scroll-back into command blocks by the OSC 133 marks its shell
// sends: each command with its output, its directory, its exit code and its times. The blocks are
// anchored by markers in the emulator's buffer, so they follow the lines as the buffer scrolls.
import type { IDisposable, Terminal } from "@xterm/xterm";
import type { BlockMode } from "../leaves/leaf-registry";
import { blankRowsAtPrompt, type PromptRegion, type PromptStart, shellLineText } from "./at-prompt";
import { blockLines, type BlockText, cursorLine, type FinishedBlock, lastFilledCell, type LiveBlock, markerLine, rulerMark } from "./block-records";
import { blocksInView, type BlockView, type ScreenGeometry, ScreenMeasure } from "./block-view";
import { parseExitCode, splitMark } from "./marks";
import { linesOfBlocks, placeSavedBlocks, type SavedBlocks } from "./saved-blocks";
import { typedEchoEraser } from "./typed-echo";

export const MAX_BLOCKS = 1000;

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

function defaultSchedule(run: () => void): () => void {
  if (typeof requestAnimationFrame === "function") {
    const id = requestAnimationFrame(run);
    return () => cancelAnimationFrame(id);
  }
  const id = setTimeout(run, 16);
  return () => clearTimeout(id);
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
  private promptStart: PromptStart | null = null;
  private seq = 0;
  private reported: BlockMode = "prompt";
  private cancelView: (() => void) | null = null;
  private readonly disposables: IDisposable[] = [];
  private disposed = false;
  private readonly screen: ScreenMeasure;

  constructor(
    readonly term: Terminal,
    private readonly options: TrackerOptions,
  ) {
    this.screen = new ScreenMeasure(term, () => this.viewChanged(), options.measure);
  }

  /** Takes over OSC 7 and 133 of the emulator and watches its screen switches. */
  attach(): IDisposable[] {
    const term = this.term;
    this.disposables.push(
      term.parser.registerOscHandler(133, (data) => this.mark(data)),
      term.parser.registerOscHandler(7, (data) => this.directory(data)),
      term.onWriteParsed(() => this.checkScreen()),
      term.onScroll(() => this.viewChanged()),
      term.onResize(() => {
        this.screen.forget();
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
    this.screen.dispose();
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
   * the cursor. Null when not at a prompt.
   */
  shellLineText(): string | null {
    const start = this.promptStart;
    if (this.phase !== "prompt" || this.altScreen || !start) return null;
    return shellLineText(this.term, start);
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
    const endRowBlank = lastFilledCell(this.term, cursorLine(this.term)) === null;
    this.entries.push({ ...live, exitCode, finishedAt: this.now(), end, endRowBlank, decoration });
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
    return blockLines(block);
  }

  hasAnyBlock(): boolean {
    return this.entries.length > 0 || this.live !== null;
  }

  // ---- geometry ---------------------------------------------------------------------------------

  visibleBlocks(): BlockView {
    const none: BlockView = { blocks: [], sticky: null };
    if (this.altScreen || this.term.rows <= 0) return none;
    const geo = this.screen.geometry();
    if (!geo) return none;
    return blocksInView(this.term, geo, this.entries, this.live);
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
   * right above it (the shell's reserved rows, a few at most) and below it, in view. Null
   * in the alternate screen, before layout, or while the cursor's row is out of view.
   */
  promptRegion(): PromptRegion | null {
    if (this.altScreen) return null;
    const geo = this.screen.geometry();
    if (!geo) return null;
    return blankRowsAtPrompt(this.term, geo);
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
    const geo = this.screen.geometry();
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
    return {
      ...linesOfBlocks(this.term, this.entries, this.live, this.promptStart),
      seq: this.seq,
      cwd: this.cwd,
      phase: this.phase,
      inCommand: this.inCommand,
      sawMark: this.sawMark,
    };
  }

  /** Takes over saved blocks once the saved screen has been replayed into this emulator. */
  restoreState(saved: SavedBlocks): void {
    const placed = placeSavedBlocks(this.term, saved);
    this.entries.push(...placed.entries);
    if (placed.live) this.live = placed.live;
    this.seq = Math.max(this.seq, saved.seq);
    if (this.cwd === "") this.cwd = saved.cwd;
    this.sawMark ||= saved.sawMark;
    if (placed.promptStart) {
      this.dropPromptStart();
      this.promptStart = placed.promptStart;
    }
    this.phase = saved.phase;
    this.inCommand = saved.inCommand;
    this.announceMode();
    this.viewChanged();
  }

  // ---- keys typed while a command ran ------------------------------------------------------------

  /** Output that erases the echo of `typed` at the end of the running command's output (`typedEchoEraser`). */
  typedEchoEraser(typed: string): string | null {
    const live = this.live;
    if (!live || typed === "" || this.altScreen) return null;
    return typedEchoEraser(this.term, live.start, typed);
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
      const last = block.endRowBlank ? r[1] - 1 : r[1];
      for (let y = r[0]; y <= last; y++) lines.push(buffer.getLine(y)?.translateToString(true).replace(/\s+$/, "") ?? "");
    }
    while (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
    return { command: block.command, cwd: block.cwd, exitCode: block.exitCode, output: lines.join("\n") };
  }
}
