// The page's one event connection to the native side. It carries broadcast events and the
// messages of every channel the page handed to a command, in the order the native side sent
// them. Loopback pages (http origins) use a WebSocket; pages inside the app window (the tavro:
// origin) read a streaming response, because the web view's custom scheme has no sockets.
// There is no reconnect: a channel stream cannot resume after a gap, so a lost connection is
// reported to everyone waiting on it instead of being hidden.
import { FrameParser } from "./framing";
import { loopbackToken } from "./token";

export interface ConnectionInfo {
  /** The id the native side gave this page; sent back as the Tavro-Connection header. */
  connection: string;
  /** The window this page belongs to: "main" or "settings". */
  label: string;
}

export interface EventMessage {
  event: string;
  payload: unknown;
  /** The window label the event was addressed to; absent for a broadcast. */
  target?: string;
}

export interface ChannelSink {
  deliver(data: unknown): void;
}

interface TransportHandlers {
  text(message: string): void;
  binary(bytes: Uint8Array): void;
  closed(reason: string): void;
}

interface Transport {
  close(): void;
}

/** The window label of a page: "settings" for the settings page, "main" for everything else. */
export function pageLabel(pathname: string): string {
  return /\/settings(\.html)?$/.test(pathname) ? "settings" : "main";
}

function openWebSocket(loc: Location, handlers: TransportHandlers): Transport {
  const scheme = loc.protocol === "https:" ? "wss:" : "ws:";
  const label = encodeURIComponent(pageLabel(loc.pathname));
  const socket = new WebSocket(`${scheme}//${loc.host}/ipc/socket?label=${label}`);
  socket.binaryType = "arraybuffer";
  // The server says hello only after the token.
  socket.onopen = () => socket.send(loopbackToken() ?? "");
  let done = false;
  const finish = (reason: string) => {
    if (done) return;
    done = true;
    handlers.closed(reason);
  };
  socket.onmessage = (ev: MessageEvent) => {
    if (done) return;
    if (typeof ev.data === "string") handlers.text(ev.data);
    else if (ev.data instanceof ArrayBuffer) handlers.binary(new Uint8Array(ev.data));
    else if (ArrayBuffer.isView(ev.data)) {
      const view = ev.data as ArrayBufferView;
      handlers.binary(new Uint8Array(view.buffer, view.byteOffset, view.byteLength));
    }
  };
  socket.onerror = () => finish("socket error");
  socket.onclose = (ev: CloseEvent) => finish(ev.reason ? `socket closed: ${ev.reason}` : `socket closed (code ${ev.code})`);
  return {
    close() {
      done = true;
      socket.close();
    },
  };
}

function openStream(handlers: TransportHandlers): Transport {
  const abort = new AbortController();
  let done = false;
  const finish = (reason: string) => {
    if (done) return;
    done = true;
    handlers.closed(reason);
  };
  (async () => {
    const response = await fetch("/ipc/stream", { signal: abort.signal, cache: "no-store" });
    if (response.status !== 200 || !response.body) {
      finish(`event stream refused (HTTP ${response.status})`);
      return;
    }
    const reader = response.body.getReader();
    const parser = new FrameParser();
    for (;;) {
      const { value, done: ended } = await reader.read();
      if (done) return;
      if (ended) break;
      for (const frame of parser.push(value)) {
        if (done) return;
        if (frame.kind === "text") handlers.text(frame.text);
        else handlers.binary(frame.bytes);
      }
    }
    finish("event stream ended");
  })().catch((err: unknown) => {
    finish(err instanceof Error ? err.message : String(err));
    abort.abort();
  });
  return {
    close() {
      done = true;
      abort.abort();
    },
  };
}

export class EventConnection {
  private info: ConnectionInfo | null = null;
  private lostReason: string | null = null;
  private transport: Transport | null = null;
  private ready: Promise<ConnectionInfo> | null = null;
  private settleReady: { resolve(info: ConnectionInfo): void; reject(error: string): void } | null = null;
  private readonly lostWaiters = new Set<(error: string) => void>();
  private readonly channels = new Map<number, ChannelSink>();
  private readonly eventSinks = new Set<(message: EventMessage) => void>();
  private nextChannelId = 1;

  /** The connection id once the hello arrived, else null. */
  get id(): string | null {
    return this.info?.connection ?? null;
  }

  /** Opens the connection on first use; resolves with the hello, rejects (a string) if it is lost first. */
  start(): Promise<ConnectionInfo> {
    if (this.ready) return this.ready;
    this.ready = new Promise<ConnectionInfo>((resolve, reject) => {
      this.settleReady = { resolve, reject };
    });
    // Nobody may be listening yet when the connection fails early.
    this.ready.catch(() => {});
    const handlers: TransportHandlers = {
      text: (message) => this.onText(message),
      binary: (bytes) => this.onBinary(bytes),
      closed: (reason) => this.onClosed(reason),
    };
    const loc = globalThis.location;
    try {
      this.transport =
        loc.protocol === "http:" || loc.protocol === "https:" ? openWebSocket(loc, handlers) : openStream(handlers);
    } catch (err) {
      this.onClosed(err instanceof Error ? err.message : String(err));
    }
    return this.ready;
  }

  /**
   * Runs `onLost` with the error text if the connection is lost while the returned function
   * has not been called. Runs it at once when the connection is already lost.
   */
  watchLoss(onLost: (error: string) => void): () => void {
    if (this.lostReason !== null) {
      onLost(lostError(this.lostReason));
      return () => {};
    }
    this.lostWaiters.add(onLost);
    return () => this.lostWaiters.delete(onLost);
  }

  registerChannel(sink: ChannelSink): number {
    const id = this.nextChannelId++;
    this.channels.set(id, sink);
    return id;
  }

  unregisterChannel(id: number): void {
    this.channels.delete(id);
  }

  addEventSink(sink: (message: EventMessage) => void): () => void {
    this.eventSinks.add(sink);
    return () => this.eventSinks.delete(sink);
  }

  /** Drops the connection without reporting a loss (tests and page teardown). */
  close(): void {
    this.transport?.close();
    this.transport = null;
  }

  private onText(text: string): void {
    let message: unknown;
    try {
      message = JSON.parse(text);
    } catch {
      console.warn("[ipc] ignoring a malformed event message");
      return;
    }
    if (typeof message !== "object" || message === null) return;
    const m = message as Record<string, unknown>;
    switch (m.type) {
      case "hello":
        if (this.info === null && typeof m.connection === "string") {
          this.info = { connection: m.connection, label: typeof m.label === "string" ? m.label : "" };
          this.settleReady?.resolve(this.info);
        }
        break;
      case "event":
        if (typeof m.event === "string") {
          const event: EventMessage = { event: m.event, payload: m.payload ?? null };
          if (typeof m.target === "string") event.target = m.target;
          for (const sink of [...this.eventSinks]) sink(event);
        }
        break;
      case "channel":
        if (typeof m.id === "number") this.channels.get(m.id)?.deliver(m.data ?? null);
        break;
      default:
        break;
    }
  }

  private onBinary(bytes: Uint8Array): void {
    if (bytes.length < 4) return;
    const id = new DataView(bytes.buffer, bytes.byteOffset, 4).getUint32(0, true);
    this.channels.get(id)?.deliver(bytes.subarray(4));
  }

  private onClosed(reason: string): void {
    if (this.lostReason !== null) return;
    this.lostReason = reason;
    this.transport = null;
    const error = lostError(reason);
    this.settleReady?.reject(error);
    const waiters = [...this.lostWaiters];
    this.lostWaiters.clear();
    for (const waiter of waiters) waiter(error);
  }
}

function lostError(reason: string): string {
  return `Event connection to the native side lost: ${reason}`;
}

let shared: EventConnection | null = null;

/** The page's shared event connection (not opened until something needs it). */
export function eventConnection(): EventConnection {
  shared ??= new EventConnection();
  return shared;
}

/** Forgets the shared connection so that the next use starts afresh. Tests only. */
export function resetEventConnection(): void {
  shared?.close();
  shared = null;
}
