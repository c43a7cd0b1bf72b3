import { describe, expect, it } from "vitest";
import { redact } from "../lib/redact";
import { type BufferRows, logicalLines } from "./buffer-text";

/** A buffer of rows as an 80-column emulator holds them: long lines wrap onto continuation rows. */
function buffer(lines: string[], cols = 80): BufferRows {
  const rows: { text: string; isWrapped: boolean }[] = [];
  for (const line of lines) {
    for (let at = 0; at === 0 || at < line.length; at += cols) rows.push({ text: line.slice(at, at + cols), isWrapped: at > 0 });
  }
  return {
    length: rows.length,
    getLine: (y) => {
      const row = rows[y];
      if (!row) return undefined;
      return { isWrapped: row.isWrapped, translateToString: (trim) => (trim ? row.text.replace(/\s+$/, "") : row.text.padEnd(cols)) };
    },
  };
}

describe("logicalLines", () => {
  const token = `ghp_${"0123456789abcdefghijABCDEFGHIJklmnop"}`;
  const wrapped = `$ echo ANTHROPIC_API_KEY=sk-ant-api03-${"x".repeat(40)} ${token}`;

  it("joins the rows a wrap cut, so a token at the edge is redacted whole", () => {
    const lines = logicalLines(buffer(["$ ls", wrapped, "done  "]), 300);
    expect(lines).toEqual(["$ ls", wrapped, "done"]);
    expect(redact(lines.join("\n"))).not.toContain("ghp_");
    expect(redact(lines.join("\n"))).toContain("<REDACTED:github-token>");
  });

  it("counts lines, not rows, and never starts inside a wrapped line", () => {
    const long = "y".repeat(250);
    expect(logicalLines(buffer(["a", long, "b"]), 2)).toEqual([long, "b"]);
    expect(logicalLines(buffer(["a", long]), 1)).toEqual([long]);
    expect(logicalLines(buffer([]), 5)).toEqual([]);
  });
});
