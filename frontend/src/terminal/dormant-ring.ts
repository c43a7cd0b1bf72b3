// Output of a terminal that no emulator shows or keeps: the newest bytes up to a cap, so a
// background flood cannot grow the page without bound.

export const RING_BLOCK_BYTES = 16_384;
export const RING_CAP_BYTES = 1_048_576;

const ESC = "\x1b";
/** Written before the kept output when older output had to be dropped. */
export const DORMANT_NOTICE = `\r\n${ESC}[0m${ESC}[2m[tavro: some output was dropped while this tab was hidden]${ESC}[0m\r\n`;

export class DormantRing {
  blocks: Uint8Array[] = [];
  /** Index of the oldest live block. */
  head = 0;
  /** Bytes used in the last block. */
  tailLength = 0;
  total = 0;
  overflowed = false;

  constructor(
    private readonly blockBytes = RING_BLOCK_BYTES,
    private readonly capBytes = RING_CAP_BYTES,
  ) {}

  get liveBlocks(): number {
    return this.blocks.length - this.head;
  }

  push(bytes: Uint8Array): void {
    let at = 0;
    while (at < bytes.length) {
      if (this.liveBlocks === 0 || this.tailLength === this.blockBytes) {
        this.blocks.push(new Uint8Array(this.blockBytes));
        this.tailLength = 0;
      }
      const tail = this.blocks[this.blocks.length - 1]!;
      const n = Math.min(this.blockBytes - this.tailLength, bytes.length - at);
      tail.set(bytes.subarray(at, at + n), this.tailLength);
      this.tailLength += n;
      this.total += n;
      at += n;
      this.trim();
    }
  }

  /** Hands everything kept to `write` in order (after the notice when output was lost) and empties the ring. */
  drain(write: (data: Uint8Array | string) => void): void {
    if (this.liveBlocks > 0) {
      let skip = 0;
      if (this.overflowed) {
        write(DORMANT_NOTICE);
        // The oldest block starts inside a line that lost its beginning.
        const oldest = this.blockView(this.head);
        const lf = oldest.indexOf(0x0a);
        skip = lf < 0 ? oldest.length : lf + 1;
      }
      for (let i = this.head; i < this.blocks.length; i++) {
        const view = this.blockView(i);
        const part = i === this.head ? view.subarray(skip) : view;
        if (part.length > 0) write(part);
      }
    }
    this.clear();
  }

  clear(): void {
    this.blocks = [];
    this.head = 0;
    this.tailLength = 0;
    this.total = 0;
    this.overflowed = false;
  }

  private blockView(index: number): Uint8Array {
    const block = this.blocks[index]!;
    return index === this.blocks.length - 1 ? block.subarray(0, this.tailLength) : block;
  }

  private trim(): void {
    while (this.total > this.capBytes && this.liveBlocks > 1) {
      this.total -= this.blockBytes;
      this.blocks[this.head] = EMPTY;
      this.head++;
      this.overflowed = true;
    }
    if (this.head > 16 && this.head > this.blocks.length / 2) {
      this.blocks = this.blocks.slice(this.head);
      this.head = 0;
    }
  }
}

const EMPTY = new Uint8Array(0);
