// Keys typed while a command ran are echoed into its output by the terminal; when the shell takes
// them for its next line, their echo is taken off the end of the command's block.
import type { IMarker, Terminal } from "@xterm/xterm";
import { cursorLine, lastFilledCell, markerLine } from "./block-records";

/** What zsh ("%", "#" for root) and fish ("⏎") put after output that did not end its line. */
const LINE_END_MARKS = new Set(["%", "#", "\u23ce"]);

/**
 * Output that takes `typed` off the end of the output of the command whose block starts at
 * `blockStart`, where the terminal echoed the keys while the command ran (with the mark and blanks
 * zsh and fish put after an unended line); to be parsed right before the command's end mark. Null
 * when the screen does not end with them there, or they lie beyond the screen's reach.
 */
export function typedEchoEraser(term: Terminal, blockStart: IMarker, typed: string): string | null {
  const buffer = term.buffer.active;
  if (buffer.type !== "normal") return null;
  const first = markerLine(blockStart);
  if (first === null) return null;
  const cursorY = cursorLine(term);
  let start = echoStart(term, typed, cursorY, buffer.cursorX);
  if (!start && cursorY - 1 >= first) {
    // The shell marked the unended line and went on at the next row's start.
    const before = buffer.getLine(cursorY)?.translateToString(false, 0, buffer.cursorX) ?? "";
    const mark = lastFilledCell(term, cursorY - 1);
    if (before.trim() === "" && mark !== null && LINE_END_MARKS.has(mark.chars)) start = echoStart(term, typed, cursorY - 1, mark.x);
  }
  if (!start || start.y < first || start.y < buffer.baseY) return null;
  const at = (y: number, x: number) => `\x1b[${y - buffer.baseY + 1};${x + 1}H`;
  let out = `${at(start.y, start.x)}\x1b[K`;
  for (let y = start.y + 1; y <= cursorY; y++) out += `${at(y, 0)}\x1b[2K`;
  return out + at(start.y, start.x);
}

/** Where `text` starts when it ends right before (y, x), following wrapped rows back; null when it does not. */
function echoStart(term: Terminal, text: string, y: number, x: number): { y: number; x: number } | null {
  const buffer = term.buffer.active;
  const chars = [...text];
  for (let i = chars.length - 1; i >= 0; i--) {
    for (;;) {
      x--;
      if (x < 0) {
        if (!buffer.getLine(y)?.isWrapped) return null;
        y--;
        x = term.cols - 1;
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
