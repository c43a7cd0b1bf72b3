// Exact-string replacements on a text, and their application to a file: read, replace, then
// queue for plan review or write.
import { native } from "../../lib/native";
import { usePlanMode } from "../plan-mode";
import { type AgentToolContext, rememberRead } from "./context";
import { contentHash, utf8Length } from "./paths";
import { errorText } from "../../lib/utils";

export interface EditSpec {
  old_string: string;
  new_string: string;
  replace_all?: boolean;
}

export type EditOutcome = { ok: true; text: string; replacements: number } | { ok: false; error: string };

const NOT_UNIQUE = "old_string is not unique. Provide more surrounding context, or set replace_all=true.";

/** Applies the edits in order to the running text; the first failing edit stops the batch. */
export function applyEditsToText(text: string, edits: readonly EditSpec[]): EditOutcome {
  let buffer = text;
  let replacements = 0;
  for (const edit of edits) {
    const { old_string: from, new_string: to } = edit;
    if (from === to) return { ok: false, error: "old_string and new_string are identical" };
    if (from === "") return { ok: false, error: "old_string cannot be empty" };
    const first = buffer.indexOf(from);
    if (first < 0) return { ok: false, error: `old_string not found: ${JSON.stringify(from.slice(0, 80))}` };
    if (edit.replace_all) {
      let out = "";
      let from_ = 0;
      let at = first;
      while (at >= 0) {
        out += buffer.slice(from_, at) + to;
        from_ = at + from.length;
        replacements += 1;
        at = buffer.indexOf(from, from_);
      }
      buffer = out + buffer.slice(from_);
    } else {
      // Overlapping occurrences count: "aa" in "aaa" is not unique.
      if (buffer.indexOf(from, first + 1) >= 0) return { ok: false, error: NOT_UNIQUE };
      buffer = buffer.slice(0, first) + to + buffer.slice(first + from.length);
      replacements += 1;
    }
  }
  return { ok: true, text: buffer, replacements };
}

export type ApplyEditsResult =
  | { ok: true; replacements: number; bytesWritten: number; path: string }
  | { path: string; queued_for_plan_review: true; ok: true }
  | { error: string; path: string };

/** Reads the file, applies the edits, and queues (plan mode) or writes the result. Never throws. */
export async function applyEdits(
  path: string,
  edits: readonly EditSpec[],
  toolName: "edit" | "multi_edit",
  ctx: AgentToolContext,
): Promise<ApplyEditsResult> {
  try {
    const file = await native.fsReadFile({ path });
    if (file.kind === "binary") return { error: "binary file refused", path };
    if (file.kind === "toolarge") return { error: `file too large (${file.size} bytes)`, path };
    const outcome = applyEditsToText(file.content, edits);
    if (!outcome.ok) return { error: outcome.error, path };
    const plan = usePlanMode.getState();
    if (plan.active) {
      plan.enqueue({ kind: toolName, path, originalContent: file.content, proposedContent: outcome.text, isNewFile: false });
      return { path, queued_for_plan_review: true, ok: true };
    }
    await native.fsWriteFile({ path, content: outcome.text, source: "agent" });
    rememberRead(ctx, path, { size: utf8Length(outcome.text), hash: contentHash(outcome.text) });
    return { ok: true, replacements: outcome.replacements, bytesWritten: outcome.text.length, path };
  } catch (error) {
    return { error: errorText(error), path };
  }
}
