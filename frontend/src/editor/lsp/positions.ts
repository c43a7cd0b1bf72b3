// LSP positions and editor offsets. The editor counts UTF-16 code units, which is also the
// protocol's default column unit; a server that picked "utf-8" (or "utf-32") counts bytes (or
// code points) within the line, so columns are converted line by line.
import type { Text } from "@codemirror/state";
import type { Position, Range } from "./protocol";

export type PositionEncoding = "utf-16" | "utf-8" | "utf-32";

export function positionEncodingOf(value: unknown): PositionEncoding {
  return value === "utf-8" || value === "utf-32" ? value : "utf-16";
}

/** Units of one code point in an encoding, given its first UTF-16 unit. */
function unitsOf(code: number, astral: boolean, encoding: PositionEncoding): number {
  if (encoding === "utf-32") return 1;
  if (encoding === "utf-16") return astral ? 2 : 1;
  if (astral) return 4;
  return code < 0x80 ? 1 : code < 0x800 ? 2 : 3;
}

const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;

/**
 * The UTF-16 column within `line` of an LSP column. A column past the line's end gives the
 * line's length; one inside a character gives that character's start.
 */
export function columnFromLsp(line: string, character: number, encoding: PositionEncoding): number {
  if (encoding === "utf-16") return Math.min(Math.max(0, character), line.length);
  let units = 0;
  let i = 0;
  while (i < line.length) {
    const c = line.charCodeAt(i);
    const astral = isHigh(c) && i + 1 < line.length && isLow(line.charCodeAt(i + 1));
    const next = units + unitsOf(c, astral, encoding);
    if (next > character) return i;
    units = next;
    i += astral ? 2 : 1;
  }
  return line.length;
}

/** The LSP column of a UTF-16 column within `line`. */
export function columnToLsp(line: string, column: number, encoding: PositionEncoding): number {
  const end = Math.min(Math.max(0, column), line.length);
  if (encoding === "utf-16") return end;
  let units = 0;
  let i = 0;
  while (i < end) {
    const c = line.charCodeAt(i);
    const astral = isHigh(c) && i + 1 < line.length && isLow(line.charCodeAt(i + 1));
    units += unitsOf(c, astral, encoding);
    i += astral ? 2 : 1;
  }
  return units;
}

/**
 * The document offset of an LSP position, or null when its line lies beyond the document.
 * With `clampToEnd`, a line beyond the document maps to the document's end instead.
 */
export function offsetFromPosition(doc: Text, pos: Position, encoding: PositionEncoding = "utf-16", clampToEnd = false): number | null {
  if (!Number.isInteger(pos.line) || !Number.isInteger(pos.character) || pos.line < 0 || pos.character < 0) return null;
  if (pos.line >= doc.lines) return clampToEnd ? doc.length : null;
  const line = doc.line(pos.line + 1);
  return line.from + columnFromLsp(line.text, pos.character, encoding);
}

export function positionFromOffset(doc: Text, offset: number, encoding: PositionEncoding = "utf-16"): Position {
  const at = Math.min(Math.max(0, offset), doc.length);
  const line = doc.lineAt(at);
  return { line: line.number - 1, character: columnToLsp(line.text, at - line.from, encoding) };
}

export function rangeToOffsets(doc: Text, range: Range, encoding: PositionEncoding = "utf-16", clampToEnd = false): { from: number; to: number } | null {
  const from = offsetFromPosition(doc, range.start, encoding, clampToEnd);
  const to = offsetFromPosition(doc, range.end, encoding, clampToEnd);
  if (from === null || to === null) return null;
  return from <= to ? { from, to } : { from: to, to: from };
}
