import type { ModelMessage } from "ai";
import { describe, expect, it } from "vitest";
import { compactMessages, ELIDED_TEXT, estimateTokens } from "./compaction";

const BIG = "x".repeat(4000);

function call(id: string, toolName: string, input: Record<string, unknown>): ModelMessage {
  return { role: "assistant", content: [{ type: "tool-call", toolCallId: id, toolName, input }] };
}

function result(id: string, toolName: string, value: unknown): ModelMessage {
  return { role: "tool", content: [{ type: "tool-result", toolCallId: id, toolName, output: { type: "json", value } as never }] };
}

const read = (id: string, path: string): ModelMessage[] => [call(id, "read_file", { path }), result(id, "read_file", { path, content: BIG })];

const user = (text: string): ModelMessage => ({ role: "user", content: text });

/** The ids of the tool results that were elided. */
function elidedIds(messages: ModelMessage[]): string[] {
  return messages.flatMap((m) =>
    Array.isArray(m.content)
      ? m.content.flatMap((p) =>
          p.type === "tool-result" && (p.output as { value?: unknown }).value === ELIDED_TEXT ? [p.toolCallId] : [],
        )
      : [],
  );
}

/** A limit at which the messages fill the given share of the context. */
const limitAt = (messages: ModelMessage[], share: number) => estimateTokens(messages) / share;

describe("compactMessages", () => {
  it("leaves a conversation at 50 % of the limit unchanged", () => {
    const messages = [user("look"), ...read("r1", "a.ts"), ...read("r2", "a.ts")];
    const out = compactMessages(messages, limitAt(messages, 0.5));
    expect(out).toEqual({ messages, compacted: false, droppedCount: 0 });
  });

  it("at 60 % elides only the earlier of two reads of one file", () => {
    const messages = [user("look"), ...read("r1", "a.ts"), ...read("r2", "a.ts"), ...read("r3", "b.ts")];
    const out = compactMessages(messages, limitAt(messages, 0.6));
    expect(elidedIds(out.messages)).toEqual(["r1"]);
    expect(out).toMatchObject({ compacted: true, droppedCount: 1 });
    // The input is not changed in place.
    expect(elidedIds(messages)).toEqual([]);
  });

  it("elides every read of a file the conversation later edits", () => {
    const messages = [
      user("fix"),
      ...read("r1", "src/a.ts"),
      ...read("r2", "src/a.ts"),
      ...read("r3", "src/b.ts"),
      call("e1", "edit", { path: "src/a.ts", old_string: "a", new_string: "b" }),
      result("e1", "edit", { ok: true }),
    ];
    const out = compactMessages(messages, limitAt(messages, 0.6));
    expect(elidedIds(out.messages)).toEqual(["r1", "r2"]);
    expect(out.droppedCount).toBe(1);
  });

  it("above 70 % with 30 messages only the first 6 can lose their tool results", () => {
    const messages = Array.from({ length: 15 }, (_, i) => read(`r${i}`, `f${i}.ts`)).flat();
    expect(messages).toHaveLength(30);
    const out = compactMessages(messages, limitAt(messages, 5));
    expect(elidedIds(out.messages)).toEqual(["r0", "r1", "r2"]);
    expect(out.droppedCount).toBe(3);
    expect(out.messages.slice(6)).toEqual(messages.slice(6));
  });

  it("stops eliding old results once below 60 %", () => {
    const messages = Array.from({ length: 20 }, (_, i) => read(`r${i}`, `f${i}.ts`)).flat();
    const out = compactMessages(messages, limitAt(messages, 0.75));
    // 40 messages, 16 of which may be touched; each read is about 5 % of the whole, so five
    // elided results bring 75 % under 60 % and the walk stops there.
    const limit = limitAt(messages, 0.75);
    expect(elidedIds(out.messages)).toEqual(["r0", "r1", "r2", "r3", "r4"]);
    expect(estimateTokens(out.messages)).toBeLessThan(0.6 * limit);
    expect(out.droppedCount).toBe(5);
  });
});
