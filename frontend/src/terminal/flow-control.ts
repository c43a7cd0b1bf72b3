// Feeds an emulator at the pace it parses. The emulator parses asynchronously and reports each
// write through a callback; we keep at most `highWater` bytes handed over and unparsed, resume
// below `lowWater`, and hand over small chunks so that no single parse step blocks the page.
// Terminal output arrives with credit: each piece reports through its `consumed` callback as it
// is handed over, and the native side reads no further than its window ahead of that, so the
// queue here stays within that window. `queueCap` is only a guard for output without credit;
// past it the oldest is dropped (from a line boundary) and the loss announced in the terminal.

export interface FlowSink {
  /** Hands data to the emulator; `done` runs once it has been parsed (in call order). */
  write(data: Uint8Array, done: () => void): void;
}

export interface FlowLimits {
  chunkBytes: number;
  highWater: number;
  lowWater: number;
  queueCap: number;
}

export const DEFAULT_FLOW_LIMITS: FlowLimits = {
  chunkBytes: 32_768,
  highWater: 262_144,
  lowWater: 65_536,
  queueCap: 8_388_608,
};

const ESC = "\x1b";
export const FLOW_DROP_NOTICE = `${ESC}[0m\r\n${ESC}[2m[tavro: output was dropped to keep the window responsive]${ESC}[0m\r\n`;

type Credit = ((n: number) => void) | undefined;
type Item =
  | { kind: "data"; data: Uint8Array; offset: number; consumed: Credit }
  | { kind: "barrier"; action: () => void }
  | { kind: "splice"; make: () => Uint8Array | string | null };

const EMPTY = new Uint8Array(0);
const encoder = new TextEncoder();

export function toBytes(data: Uint8Array | string): Uint8Array {
  return typeof data === "string" ? encoder.encode(data) : data;
}

/** How long a background flow waits at most for its next piece while shown terminals are busy. */
export const BACKGROUND_TURN_MS = 200;

// Flows of shown terminals with output waiting or being parsed: while any is busy, background
// flows hand over one piece per turn, so a hidden terminal's flood never holds up an echo.
const busyForeground = new Set<WriteFlow>();
const waitingBackground = new Set<WriteFlow>();
let turnTimer: ReturnType<typeof setTimeout> | null = null;

/** How long after input to a terminal the hidden ones keep to their turns: its echo is on the way. */
export const INPUT_QUIET_MS = 1_000;
let inputUntil = 0;

/**
 * How long after input to a terminal the page keeps asking for frames. The web view stops its frame
 * clock when nothing asks, and its first frame after a stop comes a whole refresh interval after
 * the ask; kept running while the user types, the echo is drawn on the clock's next tick.
 */
export const WARM_FRAMES_MS = 1_000;
let warmUntil = 0;
let warming = false;

function warmFrame(): void {
  if (performance.now() >= warmUntil) {
    warming = false;
    return;
  }
  requestAnimationFrame(warmFrame);
}

/** Input went to a terminal: hidden terminals wait for a while, so its echo finds the page free. */
export function noteTerminalInput(): void {
  const now = performance.now();
  inputUntil = now + INPUT_QUIET_MS;
  warmUntil = now + WARM_FRAMES_MS;
  if (!warming && typeof requestAnimationFrame === "function") {
    warming = true;
    requestAnimationFrame(warmFrame);
  }
}

function foregroundBusy(): boolean {
  return busyForeground.size > 0 || performance.now() < inputUntil;
}

function wakeBackground(turn: boolean): void {
  const waiting = [...waitingBackground];
  waitingBackground.clear();
  for (const flow of waiting) flow.resume(turn);
}

function scheduleTurn(): void {
  if (turnTimer !== null) return;
  turnTimer = setTimeout(() => {
    turnTimer = null;
    wakeBackground(true);
  }, BACKGROUND_TURN_MS);
}

export class WriteFlow {
  /** Bytes handed to the sink and not yet parsed. */
  inFlight = 0;
  /** Bytes waiting here. */
  queued = 0;
  /** Over the high-water mark: nothing is handed over until the low-water mark is reached. */
  paused = false;
  /** Total bytes dropped at the cap. */
  dropped = 0;
  private barriersInFlight = 0;
  /** A splice waits for what was handed before it to be parsed: nothing more goes over meanwhile. */
  private splicing = false;
  /** Rises when waiting data is taken away: a splice that waited for it makes nothing. */
  private generation = 0;
  private noticePending = false;
  private items: Item[] = [];
  private disposed = false;
  private pumping = false;
  private readonly notice: Uint8Array;
  /** A terminal nobody looks at: it parses when the shown ones have nothing to parse. */
  private backgroundMode = false;
  /** One piece may go over although shown terminals are busy. */
  private turn = false;

  constructor(
    private readonly sink: FlowSink,
    private readonly limits: FlowLimits = DEFAULT_FLOW_LIMITS,
    notice: string = FLOW_DROP_NOTICE,
  ) {
    this.notice = encoder.encode(notice);
  }

  get background(): boolean {
    return this.backgroundMode;
  }

  set background(on: boolean) {
    if (this.backgroundMode === on) return;
    this.backgroundMode = on;
    waitingBackground.delete(this);
    this.noteBusy();
    if (!on) this.pump();
  }

  /** Called by the scheduler: shown terminals went quiet, or a turn came round. */
  resume(turn: boolean): void {
    if (this.disposed) return;
    if (turn) this.turn = true;
    this.pump();
  }

  /** Nothing handed over is unparsed and nothing waits. */
  get idle(): boolean {
    return this.inFlight === 0 && this.barriersInFlight === 0 && !this.splicing && this.items.length === 0;
  }

  /** Queues output; `consumed` hears of its bytes as they are handed over, taken back or dropped. */
  push(data: Uint8Array | string, consumed?: (n: number) => void): void {
    const bytes = toBytes(data);
    if (this.disposed) {
      credit(consumed, bytes.length);
      return;
    }
    if (bytes.length === 0) return;
    this.items.push({ kind: "data", data: bytes, offset: 0, consumed });
    this.queued += bytes.length;
    if (this.queued > this.limits.queueCap) this.dropOldest();
    this.pump();
  }

  /**
   * Runs `action` once everything pushed before it has been parsed: at once when idle, else
   * from the emulator's write callback, before anything pushed after it is parsed.
   */
  after(action: () => void): void {
    if (this.disposed) return;
    if (this.idle) {
      runSafely(action);
      return;
    }
    this.items.push({ kind: "barrier", action });
    this.pump();
  }

  /**
   * Puts the output `make` gives in at this point of the stream: it runs once everything pushed
   * before it has been parsed, and what it gives is parsed before anything pushed after it. For
   * output that depends on the screen as the stream leaves it there.
   */
  splice(make: () => Uint8Array | string | null): void {
    if (this.disposed) return;
    this.items.push({ kind: "splice", make });
    this.pump();
  }

  /** Removes the data still waiting (barriers stay, splices go with the data) and returns it in order. */
  takeQueued(): Uint8Array[] {
    const out: Uint8Array[] = [];
    this.generation++;
    if (this.noticePending && this.items.some((i) => i.kind === "data")) out.push(this.notice);
    this.noticePending = false;
    this.items = this.items.filter((item) => {
      if (item.kind === "barrier") return true;
      if (item.kind === "splice") return false;
      out.push(item.data.subarray(item.offset));
      credit(item.consumed, item.data.length - item.offset);
      return false;
    });
    this.queued = 0;
    return out;
  }

  /** Stops for good: nothing more is handed over and late callbacks are ignored. */
  dispose(): void {
    this.disposed = true;
    busyForeground.delete(this);
    waitingBackground.delete(this);
    for (const item of this.items) {
      if (item.kind === "data") credit(item.consumed, item.data.length - item.offset);
    }
    this.items = [];
    this.queued = 0;
  }

  private pump(): void {
    if (this.pumping) return;
    this.pumping = true;
    try {
      while (!this.disposed && !this.paused && !this.splicing && this.items.length > 0) {
        if (this.backgroundMode && foregroundBusy()) {
          if (!this.turn || this.inFlight > 0) {
            waitingBackground.add(this);
            scheduleTurn();
            break;
          }
          this.turn = false;
        }
        const item = this.items[0]!;
        if (item.kind === "barrier") {
          this.items.shift();
          this.barriersInFlight++;
          this.sink.write(EMPTY, () => {
            this.barriersInFlight--;
            if (!this.disposed) runSafely(item.action);
          });
          continue;
        }
        if (item.kind === "splice") {
          this.items.shift();
          this.splicing = true;
          const generation = this.generation;
          this.sink.write(EMPTY, () => this.spliced(item.make, generation));
          continue;
        }
        if (this.noticePending) {
          this.noticePending = false;
          this.hand(this.notice);
          continue;
        }
        const end = Math.min(item.offset + this.limits.chunkBytes, item.data.length);
        const piece = item.data.subarray(item.offset, end);
        item.offset = end;
        this.queued -= piece.length;
        if (item.offset >= item.data.length) this.items.shift();
        this.hand(piece);
        credit(item.consumed, piece.length);
      }
    } finally {
      this.pumping = false;
      this.noteBusy();
    }
  }

  private spliced(make: () => Uint8Array | string | null, generation: number): void {
    this.splicing = false;
    if (this.disposed) return;
    if (generation === this.generation) {
      let made: Uint8Array | string | null = null;
      runSafely(() => {
        made = make();
      });
      const bytes = made === null ? EMPTY : toBytes(made);
      if (bytes.length > 0) {
        this.items.unshift({ kind: "data", data: bytes, offset: 0, consumed: undefined });
        this.queued += bytes.length;
      }
    }
    this.pump();
  }

  private noteBusy(): void {
    const busy = !this.disposed && !this.backgroundMode && (this.items.length > 0 || this.inFlight > 0);
    if (busy) {
      busyForeground.add(this);
      return;
    }
    if (!busyForeground.delete(this) || foregroundBusy()) return;
    // The shown terminals are idle: the background flows go on at full pace.
    wakeBackground(false);
  }

  private hand(piece: Uint8Array): void {
    this.inFlight += piece.length;
    if (this.inFlight >= this.limits.highWater) this.paused = true;
    this.sink.write(piece, () => this.parsed(piece.length));
  }

  private parsed(n: number): void {
    if (this.disposed) return;
    this.inFlight -= n;
    if (this.paused && this.inFlight <= this.limits.lowWater) {
      this.paused = false;
      this.pump();
    } else if (this.inFlight === 0) {
      if (this.backgroundMode) this.pump();
      else this.noteBusy();
    }
  }

  private dropOldest(): void {
    let excess = this.queued - this.limits.queueCap;
    const kept: Item[] = [];
    let boundaryPending = false;
    for (const item of this.items) {
      if (item.kind !== "data") {
        kept.push(item);
        continue;
      }
      const left = item.data.length - item.offset;
      if (excess >= left) {
        excess -= left;
        this.queued -= left;
        this.dropped += left;
        credit(item.consumed, left);
        boundaryPending = true;
        continue;
      }
      if (excess > 0 || boundaryPending) {
        // Resume after the first line feed of what is kept, so the view restarts at a line.
        const from = item.offset + excess;
        const lf = item.data.indexOf(0x0a, from);
        const start = lf < 0 ? from : lf + 1;
        const cut = start - item.offset;
        this.queued -= cut;
        this.dropped += cut;
        credit(item.consumed, cut);
        item.offset = start;
        excess = 0;
        boundaryPending = false;
        if (item.offset >= item.data.length) continue;
      }
      kept.push(item);
    }
    this.items = kept;
    this.noticePending = true;
  }
}

function credit(consumed: Credit, n: number): void {
  if (consumed && n > 0) runSafely(() => consumed(n));
}

function runSafely(action: () => void): void {
  try {
    action();
  } catch (err) {
    console.error("[tavro] terminal write step failed:", err);
  }
}
