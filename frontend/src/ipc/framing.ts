// Framing of the in-window event stream: each message is a 1-byte kind ('T' text, 'B' binary),
// a 4-byte little-endian length and that many bytes. Network chunks do not respect message
// boundaries, so the parser keeps the chunks it has not yet been able to frame (as a list, so a
// large message arriving in many small chunks is copied once, not once per chunk). A message
// that lies within one chunk is handed out as a view of it, without a copy.

export type Frame = { kind: "text"; text: string } | { kind: "binary"; bytes: Uint8Array };

export const KIND_TEXT = 0x54; // 'T'
export const KIND_BINARY = 0x42; // 'B'
export const FRAME_HEADER_SIZE = 5;

export class FrameParser {
  private chunks: Uint8Array[] = [];
  private first = 0; // chunks before this index are consumed
  private head = 0; // bytes of chunks[first] already consumed
  private total = 0; // unconsumed bytes over all chunks
  private readonly decoder = new TextDecoder("utf-8");

  /** Adds one chunk and returns every message it completes, in order. Throws on a bad kind byte. */
  push(chunk: Uint8Array): Frame[] {
    if (chunk.length > 0) {
      this.chunks.push(chunk);
      this.total += chunk.length;
    }
    const frames: Frame[] = [];
    while (this.total >= FRAME_HEADER_SIZE) {
      const header = this.peek(FRAME_HEADER_SIZE);
      const kind = header[0];
      if (kind !== KIND_TEXT && kind !== KIND_BINARY) {
        throw new Error(`event stream: unknown message kind 0x${(kind ?? 0).toString(16)}`);
      }
      const length = new DataView(header.buffer, header.byteOffset + 1, 4).getUint32(0, true);
      if (this.total < FRAME_HEADER_SIZE + length) break;
      this.take(FRAME_HEADER_SIZE);
      const body = this.take(length);
      frames.push(kind === KIND_TEXT ? { kind: "text", text: this.decoder.decode(body) } : { kind: "binary", bytes: body });
    }
    if (this.first > 0) {
      this.chunks = this.chunks.slice(this.first);
      this.first = 0;
    }
    return frames;
  }

  /** Bytes received that do not yet form a whole message. */
  get pending(): number {
    return this.total;
  }

  private peek(n: number): Uint8Array {
    const out = new Uint8Array(n);
    let filled = 0;
    let offset = this.head;
    for (let i = this.first; i < this.chunks.length && filled < n; i++) {
      const chunk = this.chunks[i] as Uint8Array;
      const part = chunk.subarray(offset, offset + (n - filled));
      out.set(part, filled);
      filled += part.length;
      offset = 0;
    }
    return out;
  }

  private take(n: number): Uint8Array {
    // Within one chunk (the usual case): a view, no copy.
    const first = this.chunks[this.first];
    if (first && first.length - this.head >= n) {
      const out = first.subarray(this.head, this.head + n);
      this.head += n;
      if (this.head === first.length) {
        this.first++;
        this.head = 0;
      }
      this.total -= n;
      return out;
    }
    const out = new Uint8Array(n);
    let filled = 0;
    while (filled < n) {
      const chunk = this.chunks[this.first];
      if (!chunk) break;
      const part = chunk.subarray(this.head, this.head + (n - filled));
      out.set(part, filled);
      filled += part.length;
      this.head += part.length;
      if (this.head === chunk.length) {
        this.first++;
        this.head = 0;
      }
    }
    this.total -= n;
    return out;
  }
}
