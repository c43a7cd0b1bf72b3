// Keeping a conversation inside the model's context window: superseded file reads go first, then
// the results of the oldest tool calls; the newest messages are never touched.
import type { ModelMessage } from "ai";

export const ELIDED_TEXT = "[elided to save context — see prior tool call in history]";
/** The newest messages, which compaction leaves as they are. */
export const KEPT_RECENT_MESSAGES = 24;

const STALE_READ_RATIO = 0.55;
const COMPACT_RATIO = 0.7;
const TARGET_RATIO = 0.6;

const WRITING_TOOLS: ReadonlySet<string> = new Set(["edit", "multi_edit", "write_file", "create_directory"]);

type Part = { type: string } & Record<string, unknown>;

export interface CompactionResult {
  messages: ModelMessage[];
  compacted: boolean;
  droppedCount: number;
}

const partsOf = (message: ModelMessage): Part[] | null => (Array.isArray(message.content) ? (message.content as Part[]) : null);

const jsonLength = (value: unknown): number => JSON.stringify(value ?? "")?.length ?? 0;

/** Characters ÷ 4, the rough token count compaction works with. */
export function estimateTokens(messages: readonly ModelMessage[]): number {
  let chars = 0;
  for (const message of messages) {
    if (typeof message.content === "string") {
      chars += message.content.length;
      continue;
    }
    for (const part of message.content as Part[]) {
      if (part.type === "text") chars += typeof part.text === "string" ? part.text.length : 0;
      else if (part.type === "tool-result") chars += jsonLength(part.output);
      else if (part.type === "tool-call") chars += jsonLength(part.input);
      else chars += 64;
    }
  }
  return chars / 4;
}

const isElided = (part: Part) => (part.output as { __elided?: unknown } | undefined)?.__elided === true;

const elided = (part: Part): Part => ({ ...part, output: { type: "text", value: ELIDED_TEXT, __elided: true } });

/** A copy of the message with the chosen tool results elided, or the message itself when none was. */
function elideResults(message: ModelMessage, pick: (part: Part) => boolean): ModelMessage {
  const parts = partsOf(message);
  if (!parts) return message;
  let changed = false;
  const next = parts.map((part) => {
    if (part.type !== "tool-result" || isElided(part) || !pick(part)) return part;
    changed = true;
    return elided(part);
  });
  return changed ? ({ ...message, content: next } as ModelMessage) : message;
}

const pathInput = (part: Part): string | null => {
  const path = (part.input as { path?: unknown } | undefined)?.path;
  return typeof path === "string" && path !== "" ? path : null;
};

/**
 * Elides `read_file` results whose file the conversation later writes, or reads again. Paths are
 * compared as the model wrote them.
 */
export function elideStaleReads(messages: readonly ModelMessage[]): { messages: ModelMessage[]; changed: boolean } {
  const written = new Set<string>();
  const lastRead = new Map<string, number>();
  const readPathOfCall = new Map<string, string>();
  messages.forEach((message, index) => {
    for (const part of partsOf(message) ?? []) {
      if (part.type !== "tool-call") continue;
      const path = pathInput(part);
      if (!path) continue;
      if (WRITING_TOOLS.has(part.toolName as string)) written.add(path);
      if (part.toolName === "read_file") {
        lastRead.set(path, index);
        readPathOfCall.set(part.toolCallId as string, path);
      }
    }
  });
  let changed = false;
  const out = messages.map((message, index) => {
    const next = elideResults(message, (part) => {
      const path = readPathOfCall.get(part.toolCallId as string);
      return path !== undefined && (written.has(path) || (lastRead.get(path) ?? -1) > index);
    });
    if (next !== message) changed = true;
    return next;
  });
  return { messages: out, changed };
}

export function compactMessages(messages: readonly ModelMessage[], limit: number): CompactionResult {
  let current = [...messages];
  let count = 0;
  let estimate = estimateTokens(current);
  if (estimate >= STALE_READ_RATIO * limit) {
    const stale = elideStaleReads(current);
    if (stale.changed) {
      current = stale.messages;
      count++;
      estimate = estimateTokens(current);
    }
  }
  if (estimate >= COMPACT_RATIO * limit) {
    const end = current.length - KEPT_RECENT_MESSAGES;
    for (let i = 0; i < end; i++) {
      const message = current[i]!;
      if (message.role === "system" || !partsOf(message)) continue;
      const next = elideResults(message, () => true);
      if (next === message) continue;
      current[i] = next;
      count++;
      estimate = estimateTokens(current);
      if (estimate < TARGET_RATIO * limit) break;
    }
  }
  return { messages: current, compacted: count > 0, droppedCount: count };
}
