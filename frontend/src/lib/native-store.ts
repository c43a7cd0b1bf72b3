// A front-end store file ("tavro-settings.json", "tavro-spaces.json") kept by the window shell's
// key-value store plugin. The file is loaded on first use and its resource id kept for the
// page's life; a failed load is forgotten so that the next operation tries again.
import { invoke } from "../ipc";
import type { StoreDeleteArgs, StoreEntriesArgs, StoreGetArgs, StoreLoadArgs, StoreSaveArgs, StoreSetArgs } from "./native-plugins.gen";
import type { PluginResult } from "./plugin-results";

// Each store command's arguments as the native side declares them (the calls go through `ipc`,
// which tests replace, rather than through the generated wrappers).
interface StoreCommands {
  entries: StoreEntriesArgs;
  get: StoreGetArgs;
  set: StoreSetArgs;
  delete: StoreDeleteArgs;
  save: StoreSaveArgs;
}

export const STORE_CHANGE_EVENT = "store://change";

/** The store plugin's change notification, one per changed key. */
export interface StoreChange {
  path: string;
  resourceId: number;
  key: string;
  value: unknown;
  exists: boolean;
}

/** The part of the page's IPC a store file needs (tests hand in a stand-in). */
export interface StoreIpc {
  invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T>;
}

export interface StoreFileOptions {
  /** Milliseconds after the last change at which the plugin saves by itself; false: never. */
  autoSave: number | false;
}

export interface StoreFile {
  readonly path: string;
  /** The plugin's resource id of the file, loading it first if needed. */
  handle(): Promise<number>;
  entries(): Promise<Array<[string, unknown]>>;
  /** The stored value, or undefined when the key is absent. */
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<boolean>;
  save(): Promise<void>;
}

// Writes of every store file that have not reached the plugin yet. The plugin writes its files
// to disk when the program ends, so what reached it by then is kept; a write still on its way when
// the window goes is lost.
const inFlight = new Set<Promise<unknown>>();

function tracked<T>(write: Promise<T>): Promise<T> {
  const settled: Promise<unknown> = write.then(
    () => inFlight.delete(settled),
    () => inFlight.delete(settled),
  );
  inFlight.add(settled);
  return write;
}

/** Settles once every store write made before this call has been answered (or has failed). */
export async function storeWritesSettled(): Promise<void> {
  await Promise.all([...inFlight]);
}

export function openStoreFile(path: string, options: StoreFileOptions, ipc: StoreIpc = { invoke }): StoreFile {
  let rid: Promise<number> | null = null;

  const handle = (): Promise<number> => {
    if (rid) return rid;
    const loading = ipc
      .invoke<PluginResult<"plugin:store|load">>("plugin:store|load", {
        path,
        options: { defaults: {}, autoSave: options.autoSave },
      } satisfies StoreLoadArgs)
      .catch((error: unknown) => {
        if (rid === loading) rid = null;
        throw error;
      });
    rid = loading;
    return loading;
  };

  const call = async <C extends keyof StoreCommands>(
    command: C,
    args: Omit<StoreCommands[C], "rid" | "path"> = {} as Omit<StoreCommands[C], "rid" | "path">,
  ): Promise<PluginResult<`plugin:store|${C}`>> =>
    ipc.invoke(`plugin:store|${command}`, { rid: await handle(), ...args } as StoreCommands[C]);

  return {
    path,
    handle,
    entries: () => call("entries"),
    async get(key) {
      const found = await call("get", { key });
      return found.exists ? found.value : undefined;
    },
    async set(key, value) {
      // JSON has no undefined; the plugin needs a value.
      await tracked(call("set", { key, value: value === undefined ? null : value }));
    },
    delete: (key) => tracked(call("delete", { key })),
    async save() {
      await tracked(call("save"));
    },
  };
}
