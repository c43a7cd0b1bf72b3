// The line diff of two texts: common head and tail as context, the changed middle aligned by a
// longest-common-subsequence table (or, when that table would be too large, deleted and added
// as two blocks). Carriage returns stay part of their lines, so a change of line endings shows.

export type LineOp =
  | { kind: "ctx"; oldLine: number; newLine: number; text: string }
  | { kind: "del"; oldLine: number; text: string }
  | { kind: "add"; newLine: number; text: string };

/** Above this many table cells the middle is not aligned. */
export const MAX_TABLE_CELLS = 4_000_000;
/** Texts longer than this are not compared line by line at all. */
export const MAX_VISUAL_CHARS = 256 * 1024;

/** Lines split at "\n"; an empty text has none, and a final line feed makes no empty last line. */
export function splitLines(text: string): string[] {
  if (text === "") return [];
  const lines = text.split("\n");
  if (lines[lines.length - 1] === "") lines.pop();
  return lines;
}

export function lineDiff(oldText: string, newText: string): LineOp[] {
  const a = splitLines(oldText);
  const b = splitLines(newText);
  const ops: LineOp[] = [];
  let oldLine = 1;
  let newLine = 1;
  const ctx = (text: string) => ops.push({ kind: "ctx", oldLine: oldLine++, newLine: newLine++, text });
  const del = (text: string) => ops.push({ kind: "del", oldLine: oldLine++, text });
  const add = (text: string) => ops.push({ kind: "add", newLine: newLine++, text });

  let head = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) head++;
  let tail = 0;
  while (tail < a.length - head && tail < b.length - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;

  for (let i = 0; i < head; i++) ctx(a[i] as string);
  const oldMid = a.slice(head, a.length - tail);
  const newMid = b.slice(head, b.length - tail);
  const n = oldMid.length;
  const m = newMid.length;

  if (n === 0 || m === 0 || n * m > MAX_TABLE_CELLS) {
    for (const line of oldMid) del(line);
    for (const line of newMid) add(line);
  } else {
    // lcs[i * (m + 1) + j]: length of the longest common subsequence of oldMid[i..] and newMid[j..].
    const w = m + 1;
    const lcs = new Uint32Array((n + 1) * w);
    for (let i = n - 1; i >= 0; i--) {
      for (let j = m - 1; j >= 0; j--) {
        lcs[i * w + j] =
          oldMid[i] === newMid[j] ? (lcs[(i + 1) * w + j + 1] as number) + 1 : Math.max(lcs[(i + 1) * w + j] as number, lcs[i * w + j + 1] as number);
      }
    }
    let i = 0;
    let j = 0;
    while (i < n && j < m) {
      if (oldMid[i] === newMid[j]) {
        ctx(oldMid[i] as string);
        i++;
        j++;
      } else if ((lcs[(i + 1) * w + j] as number) >= (lcs[i * w + j + 1] as number)) {
        del(oldMid[i++] as string);
      } else {
        add(newMid[j++] as string);
      }
    }
    while (i < n) del(oldMid[i++] as string);
    while (j < m) add(newMid[j++] as string);
  }

  for (let i = a.length - tail; i < a.length; i++) ctx(a[i] as string);
  return ops;
}

export function hasTextChanges(ops: readonly LineOp[]): boolean {
  return ops.some((op) => op.kind !== "ctx");
}

/** A changed range in character offsets of the two documents, as the merge view takes it. */
export interface TextChange {
  fromA: number;
  toA: number;
  fromB: number;
  toB: number;
}

/** Line start offsets of a text split into these lines, with one past the last line at the end. */
function starts(lines: readonly string[]): number[] {
  const out = [0];
  for (const line of lines) out.push((out[out.length - 1] as number) + line.length + 1);
  return out;
}

/**
 * The changed blocks of the line diff of two texts as character ranges of the texts: whole lines
 * with their line feeds, so that the text between blocks reads the same on both sides. A block
 * at the end that adds to a side whose last line has no line feed takes the other side's line
 * feed before it instead.
 */
export function blockRanges(ops: readonly LineOp[], oldText: string, newText: string): TextChange[] {
  const a: string[] = [];
  const b: string[] = [];
  const blocks: Array<{ i: number; j: number; k: number; l: number }> = [];
  let open: { i: number; j: number; k: number; l: number } | null = null;
  for (const op of ops) {
    if (op.kind === "ctx") {
      open = null;
      a.push(op.text);
      b.push(op.text);
      continue;
    }
    if (!open) {
      open = { i: a.length, j: a.length, k: b.length, l: b.length };
      blocks.push(open);
    }
    if (op.kind === "del") {
      a.push(op.text);
      open.j = a.length;
    } else {
      b.push(op.text);
      open.l = b.length;
    }
  }
  const sa = starts(a);
  const sb = starts(b);
  const lenA = oldText.length;
  const lenB = newText.length;
  return blocks.map(({ i, j, k, l }) => {
    let fromA = Math.min(sa[i] as number, lenA);
    let fromB = Math.min(sb[k] as number, lenB);
    const toA = Math.min(sa[j] as number, lenA);
    const toB = Math.min(sb[l] as number, lenB);
    const atEnd = j === a.length && l === b.length;
    if (atEnd && i === j && i > 0 && !oldText.endsWith("\n") && k > 0) fromB = (sb[k] as number) - 1;
    if (atEnd && k === l && k > 0 && !newText.endsWith("\n") && i > 0) fromA = (sa[i] as number) - 1;
    return { fromA, toA, fromB, toB };
  });
}

/** Added and removed line counts of a patch, for files that are not compared here. */
export function patchCounts(patch: string): { added: number; removed: number } {
  let added = 0;
  let removed = 0;
  for (const line of patch.split("\n")) {
    if (line.startsWith("+") && !line.startsWith("++")) added++;
    else if (line.startsWith("-") && !line.startsWith("--")) removed++;
  }
  return { added, removed };
}
