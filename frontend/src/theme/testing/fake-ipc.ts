// A stand-in for the page's IPC with the parts of the native side the theme code talks to: the
// key-value store plugin (which announces each set on "store://change", as the native one does)
// and the event bus (an emitted event reaches every listener, this page included).
import type { EventCallback, TavroEvent, UnlistenFn } from "../../ipc";

type Handler = EventCallback<unknown>;

export interface FakeIpc {
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  emit: (event: string, payload?: unknown) => Promise<void>;
  listen: (event: string, handler: Handler) => Promise<UnlistenFn>;
  /** The content of each store file by path. */
  files: Map<string, Record<string, unknown>>;
  /** Commands called, in order. */
  calls: Array<[string, Record<string, unknown> | undefined]>;
  /** Events emitted by the page, in order. */
  emitted: Array<[string, unknown]>;
  /** Delivers an event as if another window had sent it. */
  deliver(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
  reset(): void;
}

export function createFakeIpc(): FakeIpc {
  const files = new Map<string, Record<string, unknown>>();
  const rids = new Map<number, string>();
  const listeners = new Map<string, Set<Handler>>();
  const calls: FakeIpc["calls"] = [];
  const emitted: FakeIpc["emitted"] = [];

  const deliver = (event: string, payload?: unknown) => {
    for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, payload } as TavroEvent<unknown>);
  };

  const fileOf = (args: Record<string, unknown> | undefined): [string, Record<string, unknown>] => {
    const path = rids.get(Number(args?.rid));
    if (path === undefined) throw `unknown store resource ${String(args?.rid)}`;
    let data = files.get(path);
    if (!data) files.set(path, (data = {}));
    return [path, data];
  };

  return {
    files,
    calls,
    emitted,
    deliver,
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    reset() {
      files.clear();
      calls.length = 0;
      emitted.length = 0;
    },
    async invoke(cmd, args) {
      calls.push([cmd, args]);
      switch (cmd) {
        case "plugin:store|load": {
          const path = String(args?.path);
          const existing = [...rids].find(([, p]) => p === path);
          if (existing) return existing[0];
          const rid = rids.size + 1;
          rids.set(rid, path);
          return rid;
        }
        case "plugin:store|get": {
          const [, data] = fileOf(args);
          const key = String(args?.key);
          return { value: data[key] ?? null, exists: key in data };
        }
        case "plugin:store|entries":
          return Object.entries(fileOf(args)[1]);
        case "plugin:store|set": {
          const [path, data] = fileOf(args);
          const key = String(args?.key);
          data[key] = structuredClone(args?.value);
          deliver("store://change", { path, resourceId: args?.rid, key, value: data[key], exists: true });
          return null;
        }
        case "plugin:store|save":
          fileOf(args);
          return null;
        default:
          throw `Command ${cmd} not found`;
      }
    },
    async emit(event, payload) {
      emitted.push([event, payload ?? null]);
      deliver(event, payload ?? null);
    },
    async listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      return () => void set.delete(handler);
    },
  };
}
