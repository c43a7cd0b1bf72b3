// Which file changes of a chat wait for approval, and the diff each one proposes: the current text
// of the file against the text the tool would leave behind.
import { isToolUIPart, type UIMessage } from "ai";
import type { AiDiffSpec } from "../../panes/types";
import { applyEditsToText, type EditSpec } from "../agent/edit-engine";
import { checkReadPath } from "../agent/guards";
import { type Canonicalizer, guardedCanonicalWrite } from "../agent/guards";
import { resolveToolPath } from "../agent/paths";

const FILE_TOOLS = new Set(["write_file", "edit", "multi_edit"]);
const ANSWERED = new Set(["approval-responded", "output-available", "output-error", "output-denied"]);

export interface FileChangePart {
  approvalId: string;
  tool: string;
  state: string;
  input: Record<string, unknown>;
  /** The user's answer, once there is one. */
  approved: boolean | null;
}

/** Every write_file, edit and multi_edit part of the chat that carries an approval. */
export function fileChangeParts(messages: readonly UIMessage[]): FileChangePart[] {
  const out: FileChangePart[] = [];
  for (const message of messages) {
    if (message.role !== "assistant") continue;
    for (const part of message.parts) {
      if (!isToolUIPart(part)) continue;
      const tool = part.type.slice("tool-".length);
      if (!FILE_TOOLS.has(tool) || !part.approval) continue;
      const input = part.input && typeof part.input === "object" ? (part.input as Record<string, unknown>) : {};
      const approved = typeof part.approval.approved === "boolean" ? part.approval.approved : null;
      out.push({ approvalId: part.approval.id, tool, state: part.state, input, approved });
    }
  }
  return out;
}

/** Changes only when an approval id or its state changes. */
export function diffSignature(parts: readonly FileChangePart[]): string {
  return parts.map((p) => `${p.approvalId}:${p.state}`).join("|");
}

export const isWaiting = (p: FileChangePart) => p.state === "approval-requested";
export const isAnswered = (p: FileChangePart) => ANSWERED.has(p.state);

export type ReadFile = (path: string) => Promise<{ kind: "text"; content: string } | { kind: "binary" | "toolarge" }>;

const NOT_FOUND = ["no such file", "not found", "os error 2"];

/** The file as it is now; a missing file is a new one. */
async function currentText(path: string, read: ReadFile): Promise<{ original: string; isNewFile: boolean }> {
  if (!checkReadPath(path).ok) return { original: "", isNewFile: false };
  try {
    const reply = await read(path);
    return { original: reply.kind === "text" ? reply.content : "", isNewFile: false };
  } catch (error) {
    const text = (error instanceof Error ? error.message : String(error)).toLowerCase();
    if (NOT_FOUND.some((n) => text.includes(n))) return { original: "", isNewFile: true };
    throw error;
  }
}

function editsOf(part: FileChangePart): EditSpec[] | null {
  const one = (e: unknown): EditSpec | null => {
    if (!e || typeof e !== "object") return null;
    const { old_string, new_string, replace_all } = e as Record<string, unknown>;
    if (typeof old_string !== "string" || typeof new_string !== "string") return null;
    return replace_all === true ? { old_string, new_string, replace_all } : { old_string, new_string };
  };
  if (part.tool === "edit") {
    const e = one(part.input);
    return e ? [e] : null;
  }
  const list = Array.isArray(part.input.edits) ? part.input.edits : [];
  const edits: EditSpec[] = [];
  for (const raw of list) {
    const e = one(raw);
    if (!e) return null;
    if (e.old_string !== "") edits.push(e);
  }
  return edits.length > 0 ? edits : null;
}

/**
 * The tab of one waiting change, or null when its diff cannot be made (the edits would fail, or
 * the file cannot be read): the approval card still decides then.
 */
export async function proposeDiff(
  part: FileChangePart,
  cwd: string | null,
  read: ReadFile,
  where: { home?: string | null; canonicalize?: Canonicalizer } = {},
): Promise<AiDiffSpec | null> {
  const raw = typeof part.input.path === "string" ? part.input.path : null;
  if (raw === null) return null;
  // The tab names the file the write will touch: "~" and relative paths resolved, links followed.
  const resolved = resolveToolPath(raw, cwd, where.home ?? null);
  if ("error" in resolved) return null;
  let path = resolved.path;
  if (where.canonicalize) {
    const guard = await guardedCanonicalWrite(path, where.canonicalize);
    if (guard.ok && guard.canonical) path = guard.canonical;
  }
  let current: { original: string; isNewFile: boolean };
  try {
    current = await currentText(path, read);
  } catch {
    return null;
  }
  let proposed: string;
  if (part.tool === "write_file") {
    if (typeof part.input.content !== "string") return null;
    proposed = part.input.content;
  } else {
    const edits = editsOf(part);
    if (!edits) return null;
    const outcome = applyEditsToText(current.original, edits);
    if (!outcome.ok) return null;
    proposed = outcome.text;
  }
  return { path, originalContent: current.original, proposedContent: proposed, approvalId: part.approvalId, isNewFile: current.isNewFile };
}
