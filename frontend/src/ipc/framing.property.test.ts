// The page's reader of the event stream's frames, on any bytes cut anywhere: whole messages come
// out as they went in, whatever the chunks; bytes that are no stream end in an error or in
// frames, never in more than was given.
import fc from "fast-check";
import { describe, it } from "vitest";
import { type Frame, FRAME_HEADER_SIZE, FrameParser, KIND_BINARY, KIND_TEXT } from "./framing";

function encode(frame: Frame): Uint8Array {
  const body = frame.kind === "text" ? new TextEncoder().encode(frame.text) : frame.bytes;
  const out = new Uint8Array(FRAME_HEADER_SIZE + body.length);
  out[0] = frame.kind === "text" ? KIND_TEXT : KIND_BINARY;
  new DataView(out.buffer).setUint32(1, body.length, true);
  out.set(body, FRAME_HEADER_SIZE);
  return out;
}

function cut(bytes: Uint8Array, points: number[]): Uint8Array[] {
  const at = [...new Set(points.map((p) => p % (bytes.length + 1)))].sort((a, b) => a - b);
  const out: Uint8Array[] = [];
  let from = 0;
  for (const p of [...at, bytes.length]) {
    out.push(bytes.subarray(from, p));
    from = p;
  }
  return out;
}

// ipc/ imports nothing of ours, the shared property helper included: the same fixed seed here.
const checkProperty = <T>(property: fc.IProperty<T>) => fc.assert(property, { seed: 20_261_216, numRuns: 300 });

const frame: fc.Arbitrary<Frame> = fc.oneof(
  fc.string({ unit: "grapheme", maxLength: 40 }).map((text): Frame => ({ kind: "text", text })),
  fc.uint8Array({ maxLength: 64 }).map((bytes): Frame => ({ kind: "binary", bytes })),
);

const same = (a: Frame, b: Frame) =>
  a.kind === b.kind && (a.kind === "text" ? a.text === (b as typeof a).text : a.bytes.length === (b as typeof a).bytes.length && a.bytes.every((x, i) => x === (b as typeof a).bytes[i]));

describe("FrameParser", () => {
  it("gives back the messages whole and in order, however the stream is cut", () => {
    checkProperty(
      fc.property(fc.array(frame, { maxLength: 8 }), fc.array(fc.nat(), { maxLength: 12 }), (frames, points) => {
        const parts = frames.map(encode);
        const stream = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
        let at = 0;
        for (const p of parts) {
          stream.set(p, at);
          at += p.length;
        }
        const parser = new FrameParser();
        const got: Frame[] = [];
        for (const chunk of cut(stream, points)) got.push(...parser.push(chunk.slice()));
        return parser.pending === 0 && got.length === frames.length && got.every((f, i) => same(f, frames[i]!));
      }),
    );
  });

  it("on bytes that are no stream: an error or frames, never more than was given", () => {
    checkProperty(
      fc.property(fc.uint8Array({ maxLength: 200 }), fc.array(fc.nat(), { maxLength: 6 }), (bytes, points) => {
        const parser = new FrameParser();
        let out = 0;
        try {
          for (const chunk of cut(bytes, points)) {
            for (const f of parser.push(chunk)) out += FRAME_HEADER_SIZE + (f.kind === "text" ? 0 : f.bytes.length);
          }
        } catch (error) {
          return error instanceof Error && /unknown message kind/.test(error.message);
        }
        return out <= bytes.length && parser.pending <= bytes.length;
      }),
    );
  });
});
