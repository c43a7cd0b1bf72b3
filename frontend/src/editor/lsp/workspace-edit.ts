// Workspace edits (rename): the text edits per document, and applying them to a text.
import type { Text } from "@codemirror/state";
import { type PositionEncoding, rangeToOffsets } from "./positions";
import type { TextEdit, WorkspaceEdit } from "./protocol";

/** Text edits of a workspace edit, grouped by document URI, in the order they were given. */
export function editsByUri(edit: WorkspaceEdit | null | undefined): Map<string, TextEdit[]> {
  const out = new Map<string, TextEdit[]>();
  const add = (uri: string, edits: TextEdit[]) => {
    const list = out.get(uri) ?? [];
    list.push(...edits);
    out.set(uri, list);
  };
  if (!edit) return out;
  for (const [uri, edits] of Object.entries(edit.changes ?? {})) if (Array.isArray(edits)) add(uri, edits);
  for (const entry of edit.documentChanges ?? []) {
    if (!entry || !("textDocument" in entry) || !entry.textDocument) continue;
    add(entry.textDocument.uri, (entry.edits ?? []).filter((e): e is TextEdit => !!e && "range" in e && !!e.range));
  }
  return out;
}

export interface OffsetEdit {
  from: number;
  to: number;
  insert: string;
}

/**
 * Edits as offsets of `doc` (positions beyond a line clamp to its end, lines beyond the document
 * to its end), sorted by position; overlapping edits keep the first one given.
 */
export function toOffsetEdits(doc: Text, edits: readonly TextEdit[], encoding: PositionEncoding = "utf-16"): OffsetEdit[] {
  const mapped: OffsetEdit[] = [];
  for (const e of edits) {
    const r = rangeToOffsets(doc, e.range, encoding, true);
    if (r) mapped.push({ from: r.from, to: r.to, insert: e.newText ?? "" });
  }
  const sorted = mapped.map((e, i) => ({ e, i })).sort((a, b) => a.e.from - b.e.from || a.e.to - b.e.to || a.i - b.i);
  const out: OffsetEdit[] = [];
  let end = -1;
  for (const { e } of sorted) {
    if (e.from < end) continue;
    out.push(e);
    end = Math.max(end, e.to);
  }
  return out;
}

/** The text after applying offset edits (sorted, non-overlapping) to `text`. */
export function applyOffsetEdits(text: string, edits: readonly OffsetEdit[]): string {
  let out = "";
  let at = 0;
  for (const e of edits) {
    out += text.slice(at, e.from) + e.insert;
    at = e.to;
  }
  return out + text.slice(at);
}
