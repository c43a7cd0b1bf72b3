// Exact-string replacements on a text. Placeholder body until the file tools land.
export interface EditSpec {
  old_string: string;
  new_string: string;
  replace_all?: boolean;
}

export type EditOutcome = { ok: true; text: string; replacements: number } | { ok: false; error: string };

/** Applies the edits in order to the running text; the first failing edit stops the batch. */
export function applyEditsToText(_text: string, _edits: readonly EditSpec[]): EditOutcome {
  return { ok: false, error: "edits are not built" };
}
