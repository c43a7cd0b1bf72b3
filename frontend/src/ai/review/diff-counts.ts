// The "+added −removed" of a proposed change, counted over the merge view's own chunks so the
// numbers agree with what the view shows.
import { Chunk } from "@codemirror/merge";
import { Text } from "@codemirror/state";

/** Lines a range of text covers: a final line feed ends the last line rather than starting one. */
export function rangeLines(text: string): number {
  if (text === "") return 0;
  let n = 1;
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) n++;
  if (text.endsWith("\n")) n--;
  return Math.max(1, n);
}

export function diffCounts(original: string, proposed: string): { added: number; removed: number } {
  const chunks = Chunk.build(Text.of(original.split("\n")), Text.of(proposed.split("\n")));
  let added = 0;
  let removed = 0;
  for (const c of chunks) {
    removed += rangeLines(original.slice(c.fromA, c.toA));
    added += rangeLines(proposed.slice(c.fromB, c.toB));
  }
  return { added, removed };
}
