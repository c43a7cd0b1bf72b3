// What the tracker keeps of a command block, and how its lines are found in the emulator's buffer.
import type { IDecoration, IMarker, Terminal } from "@xterm/xterm";

const OK_COLOUR = "#5fb3b3";
const FAILED_COLOUR = "#e5706b";

/** A block, wherever its lines are held: `L` is a marker in the buffer, or a buffer line. */
export interface BlockAt<L> {
  id: string;
  command: string;
  cwd: string;
  startedAt: number;
  start: L;
  /** Where the shell echoed the command line (its prompt's end), when known. */
  commandStart: L | null;
}

/** A block whose command has ended. */
export interface EndedBlockAt<L> extends BlockAt<L> {
  /** null when the shell sent no number. */
  exitCode: number | null;
  finishedAt: number;
  end: L;
  /**
   * The end mark's row was blank when the command ended: keys typed then, before the shell took
   * its line, echo there, and are none of the command's output.
   */
  endRowBlank?: boolean;
}

export interface FinishedBlock extends EndedBlockAt<IMarker> {
  decoration: IDecoration | undefined;
}

export type LiveBlock = BlockAt<IMarker>;

export interface BlockText {
  command: string;
  cwd: string;
  exitCode: number | null;
  output: string;
}

export function markerLine(marker: IMarker): number | null {
  return marker.isDisposed || marker.line < 0 ? null : marker.line;
}

/** The buffer lines of a finished block, or null when its lines are gone. */
export function blockLines(block: FinishedBlock): [number, number] | null {
  const start = markerLine(block.start);
  const end = markerLine(block.end);
  if (start === null || end === null) return null;
  return [start, Math.max(start, end)];
}

/** The last cell of row `y` that holds more than a blank. */
export function lastFilledCell(term: Terminal, y: number): { x: number; chars: string } | null {
  const line = term.buffer.active.getLine(y);
  for (let x = term.cols - 1; line && x >= 0; x--) {
    const chars = line.getCell(x)?.getChars() ?? "";
    if (chars.trim() !== "") return { x, chars };
  }
  return null;
}

/** The buffer line the cursor stands on. */
export function cursorLine(term: Terminal): number {
  const buffer = term.buffer.active;
  return buffer.baseY + buffer.cursorY;
}

/** A finished block's mark in the scroll bar's overview ruler, coloured by its exit status. */
export function rulerMark(term: Terminal, end: IMarker, exitCode: number | null): IDecoration | undefined {
  try {
    return term.registerDecoration({ marker: end, width: 1, overviewRulerOptions: { color: exitCode === 0 || exitCode === null ? OK_COLOUR : FAILED_COLOUR } });
  } catch {
    // the ruler is an extra
    return undefined;
  }
}
