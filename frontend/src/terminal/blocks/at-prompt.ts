// What stands at a block-mode prompt: the line the shell's own editor holds, and the blank rows
// around the cursor that the input bar may cover.
import type { IMarker, Terminal } from "@xterm/xterm";
import { cursorLine, markerLine } from "./block-records";
import type { ScreenGeometry } from "./block-view";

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

/** Where the shell's command line starts at a prompt (the B mark). */
export interface PromptStart {
  marker: IMarker;
  x: number;
}

/**
 * The text between the prompt's end and the cursor (in block mode the shell draws nothing else
 * there); null when the prompt's line is gone.
 */
export function shellLineText(term: Terminal, start: PromptStart): string | null {
  const from = markerLine(start.marker);
  if (from === null) return null;
  const buffer = term.buffer.active;
  const to = cursorLine(term);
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

/**
 * The cursor's row with the blank rows right above it (the shell's reserved rows, up to
 * `MAX_FREE_ROWS`) and below it, in view; null while the cursor's row is out of view.
 */
export function blankRowsAtPrompt(term: Terminal, geo: ScreenGeometry): PromptRegion | null {
  const buffer = term.buffer.active;
  const first = buffer.viewportY;
  const last = first + term.rows - 1;
  const cursor = cursorLine(term);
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
