// The one stand-in for the native side in unit tests: the store plugin's files and commands, other
// commands a test answers itself (raw bodies and headers included), the page's channels, and an
// event bus that delivers to every window after a hop, as the real connection does. Values cross
// it as JSON, so nothing is shared by reference between windows. A test file that mocks the page's
// ipc module with mock-ipc.ts talks to `sharedNative`.
import type { PrefsIpc, Unsubscribe } from "../prefs/client";
import type { StoreChange } from "../native-store";

interface FakeFile {
  rid: number;
  path: string;
  data: Record<string, unknown>;
  /** What a save last wrote: the file on disk. */
  disk: Record<string, unknown>;
}

type Listener = { event: string; handler: (event: { event: string; payload: unknown }) => void };

/** What a command sees of its call besides the JSON arguments: the headers and a raw body. */
export interface NativeRequest {
  headers: Record<string, string>;
  /** The bytes of a raw call (`invoke(cmd, bytes)`); its JSON arguments are then empty. */
  body: Uint8Array | null;
}

type Handler = (args: Record<string, unknown>, request: NativeRequest) => unknown;

/** How a channel handle travels inside command arguments. */
export const CHANNEL_PREFIX = "__TAVRO_CHANNEL__:";

const wire = <T>(value: T): T => (value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T));

const isRaw = (value: unknown): value is Uint8Array | ArrayBuffer => value instanceof ArrayBuffer || ArrayBuffer.isView(value);

/** A copy of raw bytes, as they would arrive over the wire. */
const bytesOf = (value: Uint8Array | ArrayBuffer): Uint8Array => new Uint8Array(value instanceof ArrayBuffer ? value.slice(0) : value.slice());

/**
 * A page's channel on the fake native side. It crosses the wire as its handle, as the real one
 * does; the native side's messages (`FakeNative.send`) go to `onmessage` until the page closes it.
 */
export class FakeChannel<T = unknown> {
  readonly id: number;
  /** The page closed it. */
  closed = false;
  onmessage: (message: T) => void;

  constructor(native: FakeNative, onmessage?: (message: T) => void) {
    this.id = native.openChannel(this as FakeChannel);
    this.onmessage = onmessage ?? (() => {});
  }

  close(): void {
    this.closed = true;
  }

  toJSON(): string {
    return `${CHANNEL_PREFIX}${this.id}`;
  }
}

export class FakeNative {
  /** Every store write, save and emit, in order: "set tavro-settings.json theme", "save ...", "emit <event>". */
  readonly log: string[] = [];
  /** Commands that fail, with their error text. */
  readonly failing = new Map<string, string>();
  /** Answers of other commands, by name (a promise answers when it settles). */
  readonly commands = new Map<string, Handler>();
  /** Every command call with its arguments as they crossed the wire. */
  readonly calls: Array<[string, Record<string, unknown>]> = [];
  /** Events the pages emitted, with their payloads, in order. */
  readonly emitted: Array<[string, unknown]> = [];
  private readonly files = new Map<string, FakeFile>();
  private readonly listeners = new Set<Listener>();
  private readonly channels = new Map<number, FakeChannel>();
  private nextRid = 1;
  private nextChannel = 1;

  /** Puts a file on disk before anything loads it. */
  seed(path: string, data: Record<string, unknown>): void {
    const file = this.file(path);
    file.data = wire(data);
    file.disk = wire(data);
  }

  /** The saved content of a file. */
  disk(path: string): Record<string, unknown> {
    return wire(this.files.get(path)?.disk ?? {});
  }

  /** The content of a file as the plugin holds it (saved or not). */
  data(path: string): Record<string, unknown> {
    return wire(this.files.get(path)?.data ?? {});
  }

  /** Empties every file, the records and the answers; files keep their resource ids and windows their listeners. */
  reset(): void {
    for (const file of this.files.values()) {
      file.data = {};
      file.disk = {};
    }
    this.log.length = 0;
    this.emitted.length = 0;
    this.clearCommands();
  }

  /** Forgets the command calls, the failing commands and the answers; files and events stay. */
  clearCommands(): void {
    this.calls.length = 0;
    this.failing.clear();
    this.commands.clear();
  }

  /** Registers a page's channel; its id. */
  openChannel(channel: FakeChannel): number {
    const id = this.nextChannel++;
    this.channels.set(id, channel);
    return id;
  }

  /** The page's channel behind a handle as it crossed the wire (or its id). */
  channel<T = unknown>(handle: unknown): FakeChannel<T> {
    const id = typeof handle === "number" ? handle : typeof handle === "string" && handle.startsWith(CHANNEL_PREFIX) ? Number(handle.slice(CHANNEL_PREFIX.length)) : NaN;
    const channel = this.channels.get(id);
    if (!channel) throw new Error(`no channel ${String(handle)}`);
    return channel as FakeChannel<T>;
  }

  /** Sends a message to a page's channel, as a command's stream does: JSON values as JSON, bytes raw. False once the page closed it. */
  send(handle: unknown, message: unknown): boolean {
    const channel = this.channel(handle);
    if (channel.closed) return false;
    channel.onmessage(isRaw(message) ? bytesOf(message) : wire(message));
    return true;
  }

  /** A command call as the page's ipc module makes it: JSON arguments, or raw bytes with headers. */
  call<T>(cmd: string, args?: Record<string, unknown> | Uint8Array | ArrayBuffer, options?: { headers?: Record<string, string> }): Promise<T> {
    return this.invoke(cmd, args ?? {}, options?.headers ?? {}) as Promise<T>;
  }

  /** Listeners of an event across all windows. */
  listenerCount(event: string): number {
    return [...this.listeners].filter((l) => l.event === event).length;
  }

  /** The IPC of one window: its own listeners on the shared bus. */
  window(): Required<PrefsIpc> & { listenerCount(): number } {
    const mine = new Set<Listener>();
    return {
      invoke: <T>(cmd: string, args?: Record<string, unknown>) => this.call<T>(cmd, args),
      listen: async <T>(event: string, handler: (event: { payload: T }) => void): Promise<Unsubscribe> => {
        const failure = this.failing.get("listen");
        if (failure !== undefined) throw failure;
        const listener: Listener = { event, handler: handler as Listener["handler"] };
        this.listeners.add(listener);
        mine.add(listener);
        return () => {
          this.listeners.delete(listener);
          mine.delete(listener);
        };
      },
      emit: async (event: string, payload?: unknown) => {
        await this.invoke("plugin:event|emit", { event, payload: payload ?? null });
      },
      listenerCount: () => mine.size,
    };
  }

  /** Sends an event to every window after a hop. */
  broadcast(event: string, payload: unknown): void {
    const copy = wire(payload);
    for (const l of [...this.listeners]) if (l.event === event) queueMicrotask(() => l.handler({ event, payload: wire(copy) }));
  }

  /** Delivers an event to every window at once, as if another window had sent it. */
  deliver(event: string, payload: unknown = null): void {
    const copy = wire(payload);
    for (const l of [...this.listeners]) if (l.event === event) l.handler({ event, payload: wire(copy) });
  }

  private file(path: string): FakeFile {
    let file = this.files.get(path);
    if (!file) {
      file = { rid: this.nextRid++, path, data: {}, disk: {} };
      this.files.set(path, file);
    }
    return file;
  }

  private byRid(args: Record<string, unknown>): FakeFile {
    const file = [...this.files.values()].find((f) => f.rid === args.rid);
    if (!file) throw `unknown store resource ${String(args.rid)}`;
    return file;
  }

  private changed(file: FakeFile, key: string, value: unknown, exists: boolean): void {
    this.broadcast("store://change", { path: file.path, resourceId: file.rid, key, value, exists } satisfies StoreChange);
  }

  private async invoke(cmd: string, given: Record<string, unknown> | Uint8Array | ArrayBuffer, headers: Record<string, string> = {}): Promise<unknown> {
    await Promise.resolve();
    const body = isRaw(given) ? bytesOf(given) : null;
    const args = body ? {} : wire(given as Record<string, unknown>);
    this.calls.push([cmd, args]);
    const failure = this.failing.get(cmd);
    if (failure !== undefined) throw failure;
    const handler = this.commands.get(cmd);
    if (handler) return handler(args, { headers: { ...headers }, body });
    switch (cmd) {
      case "plugin:store|load":
        return this.file(args.path as string).rid;
      case "plugin:store|entries":
        return Object.entries(this.byRid(args).data);
      case "plugin:store|get": {
        const data = this.byRid(args).data;
        const key = args.key as string;
        return Object.hasOwn(data, key) ? { value: data[key], exists: true } : { value: null, exists: false };
      }
      case "plugin:store|set": {
        const file = this.byRid(args);
        const key = args.key as string;
        if (!Object.hasOwn(args, "value")) throw "invalid args `value` for command `plugin:store|set`";
        file.data[key] = args.value;
        this.log.push(`set ${file.path} ${key}`);
        this.changed(file, key, args.value, true);
        return null;
      }
      case "plugin:store|delete": {
        const file = this.byRid(args);
        const key = args.key as string;
        const had = Object.hasOwn(file.data, key);
        delete file.data[key];
        if (had) this.changed(file, key, null, false);
        return had;
      }
      case "plugin:store|save": {
        const file = this.byRid(args);
        file.disk = wire(file.data);
        this.log.push(`save ${file.path}`);
        return null;
      }
      case "plugin:event|emit":
        this.log.push(`emit ${String(args.event)}`);
        this.emitted.push([args.event as string, args.payload]);
        this.broadcast(args.event as string, args.payload);
        return null;
      default:
        throw `Command ${cmd} not found`;
    }
  }
}

/** Lets queued events and answers arrive. */
export async function settle(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise<void>((resolve) => setTimeout(resolve, 0));
}

/** One fake native side for a test file, shared by the mocked ipc module and the tests. */
export const sharedNative = new FakeNative();
