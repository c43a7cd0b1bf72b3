import { describe, expect, it } from "vitest";
import { baseName, diffRows, lineChanges, MAX_DIFF_ROWS } from "./plan-diff";

describe("plan change diff", () => {
  it.each([
    ["one replaced line", "a\nb\nc\n", "a\nB\nc\n", ["b"], ["B"]],
    ["a new file", null, "x\ny\n", [], ["x", "y"]],
    ["an emptied file", "x\ny", "", ["x", "y"], []],
    ["unchanged text", "same\n", "same\n", [], []],
    ["a moved line is no change", "a\nb\n", "b\na\n", [], []],
    ["CRLF against LF", "a\r\nb\r\n", "a\nc\n", ["b"], ["c"]],
  ])("%s", (_name, before, after, removed, added) => {
    expect(lineChanges(before, after)).toEqual({ removed, added });
  });

  it("lists removals before additions and stops at the cap, counting the rest", () => {
    const before = Array.from({ length: 50 }, (_, i) => `old ${i}`).join("\n");
    const after = Array.from({ length: 50 }, (_, i) => `new ${i}`).join("\n");
    const { rows, more } = diffRows(lineChanges(before, after));
    expect(rows).toHaveLength(MAX_DIFF_ROWS);
    expect(more).toBe(20);
    expect(rows[0]).toEqual({ sign: "-", text: "old 0" });
    expect(rows[50]).toEqual({ sign: "+", text: "new 0" });
    expect(diffRows(lineChanges("a", "b"))).toEqual({
      rows: [
        { sign: "-", text: "a" },
        { sign: "+", text: "b" },
      ],
      more: 0,
    });
  });

  it.each([
    ["src/app/main.ts", "main.ts"],
    ["C:\\work\\notes.md", "notes.md"],
    ["plain", "plain"],
  ])("the base name of %s is %s", (path, name) => {
    expect(baseName(path)).toBe(name);
  });
});
