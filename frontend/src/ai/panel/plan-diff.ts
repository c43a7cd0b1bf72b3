// What a queued plan change does to its file, line by line: the lines that go and the lines that
// come, compared as whole lines regardless of where they stand.

export const MAX_DIFF_ROWS = 80;

const linesOf = (text: string | null | undefined): string[] => {
  if (!text) return [];
  const lines = text.split(/\r?\n/);
  // A final line end does not open another line.
  if (lines[lines.length - 1] === "") lines.pop();
  return lines;
};

export interface LineChanges {
  removed: string[];
  added: string[];
}

export function lineChanges(before: string | null | undefined, after: string | null | undefined): LineChanges {
  const oldLines = linesOf(before);
  const newLines = linesOf(after);
  const oldSet = new Set(oldLines);
  const newSet = new Set(newLines);
  return { removed: oldLines.filter((l) => !newSet.has(l)), added: newLines.filter((l) => !oldSet.has(l)) };
}

/** The rows the diff shows, removals first, at most `cap` of them, and how many are left out. */
export function diffRows(changes: LineChanges, cap = MAX_DIFF_ROWS): { rows: { sign: "-" | "+"; text: string }[]; more: number } {
  const all = [
    ...changes.removed.map((text) => ({ sign: "-" as const, text })),
    ...changes.added.map((text) => ({ sign: "+" as const, text })),
  ];
  return { rows: all.slice(0, cap), more: Math.max(0, all.length - cap) };
}

/** The last segment of a path, after either kind of separator. */
export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(cut + 1);
}
