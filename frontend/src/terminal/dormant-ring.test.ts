import { describe, expect, it } from "vitest";
import { DORMANT_NOTICE, DormantRing } from "./dormant-ring";

const enc = (s: string) => new TextEncoder().encode(s);
function drained(ring: DormantRing): string {
  let out = "";
  ring.drain((d) => {
    out += typeof d === "string" ? d : new TextDecoder().decode(d);
  });
  return out;
}

describe("DormantRing", () => {
  it("keeps output below the cap whole, across block boundaries", () => {
    const ring = new DormantRing(8, 32);
    ring.push(enc("hello "));
    ring.push(enc("world, again"));
    expect(ring.total).toBe(18);
    expect(drained(ring)).toBe("hello world, again");
    expect(ring.total).toBe(0);
    expect(drained(ring)).toBe("");
  });

  it("drops the oldest blocks beyond the cap and resumes after the first line feed, behind the notice", () => {
    const ring = new DormantRing(8, 16);
    // 30 bytes in blocks of 8: the first two blocks go, "line3\nli" is the oldest kept block.
    ring.push(enc("line1\nline2\nline3\nline4\nline5\n"));
    expect(ring.overflowed).toBe(true);
    expect(ring.total).toBeLessThanOrEqual(16 + 8);
    expect(drained(ring)).toBe(`${DORMANT_NOTICE}line4\nline5\n`);
    expect(ring.overflowed).toBe(false);
  });

  it("keeps at least the newest block, and compacts after many drops", () => {
    const ring = new DormantRing(4, 4);
    for (let i = 0; i < 40; i++) ring.push(enc("abc\n"));
    expect(ring.liveBlocks).toBe(1);
    expect(ring.blocks.length).toBeLessThan(40);
    // The only block starts the kept text, so the partial-line rule drops through its line feed.
    expect(drained(ring)).toBe(DORMANT_NOTICE);
  });

  it("keeps the newest megabyte of a three-megabyte flood, starting at a line", () => {
    const ring = new DormantRing();
    const line = enc(`${"x".repeat(99)}\n`);
    for (let i = 0; i < 30_000; i++) ring.push(line);
    const out = drained(ring);
    expect(out.startsWith(DORMANT_NOTICE)).toBe(true);
    const body = out.slice(DORMANT_NOTICE.length);
    expect(body.length % 100).toBe(0);
    expect(body.length).toBeGreaterThan(1_000_000);
    expect(body.length).toBeLessThanOrEqual(1_048_576);
  });
});
