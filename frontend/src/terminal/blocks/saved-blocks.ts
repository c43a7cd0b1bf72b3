// Keeping a tracker's blocks while its emulator is lent out: the blocks by buffer line, placed
// again by their distance from the cursor on the emulator that replays the screen.
import type { IMarker, Terminal } from "@xterm/xterm";
import type { PromptStart } from "./at-prompt";
import { type BlockAt, cursorLine, type EndedBlockAt, type FinishedBlock, type LiveBlock, markerLine, rulerMark } from "./block-records";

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

/** The blocks' and the prompt's markers as buffer lines; blocks whose lines are gone are left out. */
export function linesOfBlocks(
  term: Terminal,
  entries: readonly FinishedBlock[],
  live: LiveBlock | null,
  prompt: PromptStart | null,
): Pick<SavedBlocks, "entries" | "live" | "promptStart" | "cursorLine"> {
  const line = (m: IMarker | null) => (m ? markerLine(m) : null);
  const saved: SavedBlocks["entries"] = [];
  for (const b of entries) {
    const start = markerLine(b.start);
    const end = markerLine(b.end);
    if (start === null || end === null) continue;
    // The ruler mark belongs to the emulator; the next one makes its own.
    const { decoration: _decoration, ...ended } = b;
    saved.push({ ...ended, start, end, commandStart: line(b.commandStart) });
  }
  const liveStart = live ? markerLine(live.start) : null;
  const promptLine = prompt ? markerLine(prompt.marker) : null;
  return {
    entries: saved,
    live: live && liveStart !== null ? { ...live, start: liveStart, commandStart: line(live.commandStart) } : null,
    promptStart: prompt && promptLine !== null ? { line: promptLine, x: prompt.x } : null,
    cursorLine: cursorLine(term),
  };
}

/**
 * Markers for saved blocks once the saved screen has been replayed into `term`: lines are placed
 * by their distance from the cursor, which the replay puts back where it was; blocks whose lines
 * did not come back are dropped.
 */
export function placeSavedBlocks(
  term: Terminal,
  saved: SavedBlocks,
): { entries: FinishedBlock[]; live: LiveBlock | null; promptStart: PromptStart | null } {
  const shift = cursorLine(term) - saved.cursorLine;
  const mark = (line: number | null): IMarker | null => {
    if (line === null || line + shift < 0) return null;
    const marker = term.registerMarker(line + shift - cursorLine(term));
    return marker && !marker.isDisposed && marker.line >= 0 ? marker : null;
  };
  const entries: FinishedBlock[] = [];
  for (const b of saved.entries) {
    const start = mark(b.start);
    const end = start ? mark(b.end) : null;
    if (!start || !end) {
      start?.dispose();
      continue;
    }
    entries.push({ ...b, start, end, commandStart: mark(b.commandStart), decoration: rulerMark(term, end, b.exitCode) });
  }
  let live: LiveBlock | null = null;
  if (saved.live) {
    const start = mark(saved.live.start);
    if (start) live = { ...saved.live, start, commandStart: mark(saved.live.commandStart) };
  }
  let promptStart: PromptStart | null = null;
  if (saved.promptStart) {
    const marker = mark(saved.promptStart.line);
    if (marker) promptStart = { marker, x: saved.promptStart.x };
  }
  return { entries, live, promptStart };
}
