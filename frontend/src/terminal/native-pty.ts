// The native half of a terminal: one pseudo-terminal session opened with `pty_open`, its output
// and exit code arriving on two channels, and input written as raw bytes with `pty_write`.
import { Channel, invoke } from "../ipc";
import { native } from "../lib/native";
import { concatBytes } from "../lib/utils";
import { noteTerminalInput } from "./flow-control";
import { CREDIT_WINDOW } from "./pty-limits.gen";

export interface PtyHandle {
  readonly id: number;
  /** Writes the UTF-8 bytes of `text`. Writes reach the shell in call order. */
  write(text: string): void;
  /** Writes bytes as they are (mouse reports in binary mode). */
  writeBytes(bytes: Uint8Array): void;
  /** `scrollback`: the emulator's scrollback lines, when they changed (see `OpenPtyOptions`). */
  resize(cols: number, rows: number, scrollback?: number): Promise<void>;
  /** Closes the session; later calls do nothing. */
  close(): Promise<void>;
  /**
   * A terminal nobody looks at keeps part of its credit back, so its output trickles in behind
   * the shown terminals' instead of filling the page's connection ahead of their echoes. The
   * credit comes back when it is shown again.
   */
  setBackground(background: boolean): void;
}

export interface OpenPtyOptions {
  cols: number;
  rows: number;
  /**
   * Output of the shell. `consumed(n)` must be called as the bytes are taken in (handed to the
   * emulator, or kept for a hidden view), `bytes.length` in all: the native side reads no further
   * than a window ahead of what was consumed, so a view that cannot keep up slows the program down
   * instead of losing its output.
   */
  onData: (bytes: Uint8Array, consumed: (n: number) => void) => void;
  onExit: (code: number) => void;
  cwd?: string | null;
  blocks?: boolean;
  shell?: string | null;
  /** Take the shell the native side started ahead for the window's first terminal, when it fits. */
  prestarted?: boolean;
  /**
   * Lines of scrollback the emulator keeps: while the view is behind, the native side leaves out
   * plain text that would scroll past them before it could be shown (the screen and scrollback
   * end the same).
   */
  scrollback?: number;
}

const encoder = new TextEncoder();
/** Consumed bytes that go out in an acknowledgement of their own even while another is in flight. */
const ACK_EAGER_BYTES = 262_144;
const ACKS_IN_FLIGHT = 4;
/**
 * Credit a background terminal keeps back: what it may have on the way stays within the rest of
 * the window. Less than the window, so the native side is never left without credit (it would
 * read on past the window once none came for a while).
 */
export const BACKGROUND_RESERVE = CREDIT_WINDOW - 262_144;

export async function openTerminalPty(options: OpenPtyOptions): Promise<PtyHandle> {
  const onData = new Channel<unknown>();
  const onExit = new Channel<unknown>();
  let stopped = false;
  // Credit for the native side, sent as output is consumed: what is consumed while an
  // acknowledgement is in flight goes with the next, and a large amount does not wait for the
  // one in flight (the round trip must not set the pace). No timers, so a throttled page still
  // gives credit as it consumes.
  let ptyId: number | null = null;
  let owed = 0;
  let inFlight = 0;
  let reserve = 0;
  const ack = () => {
    if (owed <= reserve || ptyId === null || stopped) return;
    if (inFlight > 0 && (owed - reserve < ACK_EAGER_BYTES || inFlight >= ACKS_IN_FLIGHT)) return;
    const bytes = owed - reserve;
    owed = reserve;
    inFlight++;
    native
      .ptyAck({ id: ptyId, bytes })
      .catch(() => {
        // The session is gone: it needs no credit.
      })
      .finally(() => {
        inFlight--;
        ack();
      });
  };
  const consumed = (n: number) => {
    if (n <= 0) return;
    owed += n;
    ack();
  };
  const stop = () => {
    if (stopped) return;
    stopped = true;
    onData.close();
    onExit.close();
  };
  onData.onmessage = (message) => {
    if (stopped) return;
    if (message instanceof Uint8Array) options.onData(message, consumed);
    else if (typeof message === "string") options.onData(encoder.encode(message), consumed);
  };
  onExit.onmessage = (message) => {
    if (stopped) return;
    stop();
    options.onExit(typeof message === "number" ? message : -1);
  };

  let id: number;
  try {
    id = await native.ptyOpen({
      cols: options.cols,
      rows: options.rows,
      cwd: options.cwd ?? null,
      blocks: options.blocks ?? false,
      shell: options.shell ?? null,
      prestarted: options.prestarted ?? false,
      scrollback: options.scrollback ?? null,
      onData,
      onExit,
    });
  } catch (err) {
    stop();
    throw err;
  }
  ptyId = id;
  ack();

  // Each write is its own request, and requests may overtake each other on the way; one write in
  // flight at a time (with what was typed meanwhile gathered into the next) keeps keystrokes in order.
  let pending: Uint8Array[] = [];
  let writing = false;
  const header = { headers: { "x-pty-id": String(id) } };
  const flush = () => {
    if (writing || pending.length === 0) return;
    noteTerminalInput();
    const body = concatBytes(pending);
    pending = [];
    writing = true;
    invoke<null>("pty_write", body, header)
      .catch(() => {
        // The session is gone or the write failed: nothing to do for typed input.
      })
      .finally(() => {
        writing = false;
        flush();
      });
  };

  let closed = false;
  return {
    id,
    write(text) {
      if (closed || text === "") return;
      pending.push(encoder.encode(text));
      flush();
    },
    writeBytes(bytes) {
      if (closed || bytes.length === 0) return;
      pending.push(bytes);
      flush();
    },
    setBackground(background) {
      reserve = background ? BACKGROUND_RESERVE : 0;
      ack();
    },
    async resize(cols, rows, scrollback) {
      await native.ptyResize({ id, cols, rows, scrollback: scrollback ?? null });
    },
    async close() {
      if (closed) return;
      closed = true;
      pending = [];
      try {
        await native.ptyClose({ id });
      } finally {
        stop();
      }
    },
  };
}

