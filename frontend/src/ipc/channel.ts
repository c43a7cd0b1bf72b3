import { eventConnection } from "./connection";

/** How a channel handle travels inside command arguments. */
export const CHANNEL_PREFIX = "__TAVRO_CHANNEL__:";

/**
 * A stream from one command back to this page. Pass it inside the arguments of `invoke`;
 * the native side's messages arrive on `onmessage` in the order they were sent (JSON values
 * as parsed, raw data as a Uint8Array). Messages that arrive before a handler is set are kept
 * and handed over when it is.
 */
export class Channel<T = unknown> {
  readonly id: number;
  private handler: ((message: T) => void) | null = null;
  private backlog: T[] = [];

  constructor(onmessage?: (message: T) => void) {
    this.id = eventConnection().registerChannel({ deliver: (data) => this.deliver(data as T) });
    if (onmessage) this.onmessage = onmessage;
  }

  get onmessage(): (message: T) => void {
    return this.handler ?? (() => {});
  }

  set onmessage(handler: (message: T) => void) {
    this.handler = handler;
    const pending = this.backlog;
    this.backlog = [];
    for (const message of pending) this.dispatch(message);
  }

  /** Stops delivery; later messages for this channel are dropped. */
  close(): void {
    eventConnection().unregisterChannel(this.id);
    this.backlog = [];
  }

  toJSON(): string {
    return `${CHANNEL_PREFIX}${this.id}`;
  }

  private deliver(message: T): void {
    if (this.handler === null) this.backlog.push(message);
    else this.dispatch(message);
  }

  private dispatch(message: T): void {
    try {
      this.handler?.(message);
    } catch (err) {
      console.error(`[ipc] channel ${this.id} handler failed`, err);
    }
  }
}
