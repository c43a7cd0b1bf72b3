// Document synchronisation: what one editor transaction becomes in textDocument/didChange.
import type { ChangeSet, Text } from "@codemirror/state";
import { type PositionEncoding, positionFromOffset } from "./positions";
import type { Range } from "./protocol";

export type ContentChange = { range: Range; text: string } | { text: string };

/**
 * Incremental: one entry per changed range, in positions of the document before the change,
 * highest start first, so that applying them in order is valid. Full: the whole new text.
 */
export function contentChanges(
  changes: ChangeSet,
  before: Text,
  after: Text,
  method: "incremental" | "full",
  encoding: PositionEncoding = "utf-16",
): ContentChange[] {
  if (method === "full") return [{ text: after.toString() }];
  const out: Array<{ from: number; change: ContentChange }> = [];
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    out.push({
      from: fromA,
      change: {
        range: { start: positionFromOffset(before, fromA, encoding), end: positionFromOffset(before, toA, encoding) },
        text: inserted.toString(),
      },
    });
  });
  out.sort((a, b) => b.from - a.from);
  return out.map((c) => c.change);
}
