import { describe, expect, it } from "vitest";
import { concatBytes } from "../lib/utils";
import { type Frame, FrameParser } from "./framing";

function encode(frame: Frame): Uint8Array {
  const body = frame.kind === "text" ? new TextEncoder().encode(frame.text) : frame.bytes;
  const out = new Uint8Array(5 + body.length);
  out[0] = frame.kind === "text" ? 0x54 : 0x42;
  new DataView(out.buffer).setUint32(1, body.length, true);
  out.set(body, 5);
  return out;
}

const frames: Frame[] = [
  { kind: "text", text: '{"type":"hello","connection":"c1","label":"main"}' },
  { kind: "binary", bytes: new Uint8Array([7, 0, 0, 0, 0xff, 0x00, 0x10]) },
  { kind: "text", text: "" },
  { kind: "text", text: "naïve → 日本語 🎉" },
  { kind: "binary", bytes: new Uint8Array(0) },
  { kind: "binary", bytes: new Uint8Array(70_000).map((_, i) => i & 0xff) },
];
const stream = concatBytes(frames.map(encode));

// Deep equality over large byte arrays is slow in the matcher; compare a compact form.
function summary(list: Frame[]): string[] {
  return list.map((f) => (f.kind === "text" ? `T:${f.text}` : `B:${String.fromCharCode(...f.bytes.subarray(0, 1000))}#${f.bytes.length}#${checksum(f.bytes)}`));
}

function checksum(bytes: Uint8Array): number {
  let sum = 0;
  for (const b of bytes) sum = (sum * 31 + b) >>> 0;
  return sum;
}

describe("FrameParser", () => {
  it("reads several messages from one chunk", () => {
    const parser = new FrameParser();
    const got = parser.push(stream);
    expect(summary(got)).toEqual(summary(frames));
    expect(got[1]).toEqual(frames[1]);
    expect(parser.pending).toBe(0);
  });

  it("reassembles messages cut at any byte, multi-byte characters included", () => {
    // Every split point of the first 120 bytes (headers, text bodies, the emoji), two chunks each.
    for (let cut = 0; cut <= 120; cut++) {
      const parser = new FrameParser();
      const got = [...parser.push(stream.subarray(0, cut)), ...parser.push(stream.subarray(cut))];
      expect(summary(got), `cut at ${cut}`).toEqual(summary(frames));
    }
  });

  it("reassembles a stream fed one byte at a time and in uneven chunks", () => {
    for (const size of [1, 3, 4096]) {
      const parser = new FrameParser();
      const got: Frame[] = [];
      for (let at = 0; at < stream.length; at += size) got.push(...parser.push(stream.subarray(at, at + size)));
      expect(summary(got), `chunks of ${size}`).toEqual(summary(frames));
      expect(parser.pending).toBe(0);
    }
  });

  it("holds an incomplete message until the rest arrives", () => {
    const parser = new FrameParser();
    const one = encode({ kind: "text", text: "abc" });
    expect(parser.push(one.subarray(0, 6))).toEqual([]);
    expect(parser.pending).toBe(6);
    expect(parser.push(one.subarray(6))).toEqual([{ kind: "text", text: "abc" }]);
  });

  it("rejects an unknown kind byte", () => {
    const parser = new FrameParser();
    expect(() => parser.push(new Uint8Array([0x58, 0, 0, 0, 0]))).toThrow(/unknown message kind 0x58/);
  });
});
