// A terminal's screen as plain text: escape sequences taken out of a serialized screen, wrapped
// rows joined back into the lines the program wrote, empty rows at the end dropped.

/** Removes escape sequences from serialized screen text. */
export function stripEscapes(text: string): string {
  return text
    .replace(/\x1b\][\s\S]*?(?:\x07|\x1b\\)/g, "")
    .replace(/\x1b\[[0-?]*[ -/]*[@-~]/g, "")
    .replace(/\x1b[()*+][\s\S]/g, "")
    .replace(/\x1b[78=>c]/g, "")
    .replace(/\x1b[NOP\]X^_]/g, "");
}

export function trimTrailingEmpty(lines: string[]): string[] {
  let end = lines.length;
  while (end > 0 && lines[end - 1]!.trim() === "") end--;
  return lines.slice(0, end);
}

/** The rows of an emulator's buffer that `logicalLines` reads. */
export interface BufferRows {
  readonly length: number;
  getLine(y: number): { readonly isWrapped: boolean; translateToString(trimRight?: boolean): string } | undefined;
}

/**
 * The last `count` lines of a buffer as the program wrote them: a row the emulator wrapped at the
 * edge is joined to the row before it, so a word cut by the wrap stays one word (a secret
 * included, which the redaction must see whole).
 */
export function logicalLines(buffer: BufferRows, count: number): string[] {
  const out: string[] = [];
  let y = buffer.length - 1;
  while (y >= 0 && out.length < count) {
    // The rows of one line: back to the row that is no continuation.
    let start = y;
    while (start > 0 && buffer.getLine(start)?.isWrapped) start--;
    let text = "";
    for (let r = start; r <= y; r++) text += buffer.getLine(r)?.translateToString(r === y) ?? "";
    out.push(text);
    y = start - 1;
  }
  return out.reverse();
}
