// The preference file, its writes and change notifications, and a window's in-memory copy.
// Built by a factory over the page's IPC so that tests can run several windows side by side.
import { create, type StoreApi, type UseBoundStore } from "zustand";
import { openStoreFile, STORE_CHANGE_EVENT, type StoreChange, type StoreFile, type StoreIpc } from "../native-store";
import {
  AI_KEYS_CHANGED_EVENT,
  alwaysAllowToolsRule,
  isPrefKey,
  type LspActivationState,
  PREF_DEFAULTS,
  type PrefKey,
  prefDefault,
  type Prefs,
  PREFS_CHANGED_EVENT,
  PREFS_FILE,
  prefsFromEntries,
  SETTABLE_KEYS,
  type SettableKey,
  type SetterInput,
  setterName,
  type TokenSavingStat,
  USAGE_DAYS_KEPT,
  type UsageRecord,
  WRITE_RULES,
} from "./schema";

/** The plugin saves the file by itself this long after the last change. */
export const PREFS_AUTO_SAVE_MS = 200;

export const BG_KIND_SHADOW_KEY = "tavro-ui-bg-kind-shadow";
export const BG_IMAGE_SHADOW_KEY = "tavro-ui-bg-image-shadow";

export type Unsubscribe = () => void;

/** The events of the page's IPC; `invoke` only where a stand-in replaces the page's store commands. */
export interface PrefsIpc extends Partial<StoreIpc> {
  listen<T>(event: string, handler: (event: { payload: T }) => void): Promise<Unsubscribe>;
  emit(event: string, payload?: unknown): Promise<void>;
}

/** The usage a chat turn reports when it ends. */
export interface ChatUsage {
  inputTokens?: number | null;
  outputTokens?: number | null;
  cacheReadInputTokens?: number | null;
  cacheCreationInputTokens?: number | null;
  numTurns?: number | null;
  totalCostUsd?: number | null;
}

export interface PrefsChange<K extends PrefKey = PrefKey> {
  key: K;
  value: Prefs[K];
}

/** Called with the key and its new value; the value is undefined when the key was removed. */
export type PrefsCallback = (key: PrefKey, value: unknown) => void;

export type PrefSetters = {
  [K in SettableKey as `set${Capitalize<K>}`]: (value: SetterInput<K>) => Promise<void>;
};

export interface PrefsState extends Prefs {
  /** False until the first load has filled the store. */
  hydrated: boolean;
  /** Loads once, then follows every change; a failed start is forgotten so that a later call retries. */
  init(): Promise<void>;
}

export type PrefsStore = UseBoundStore<StoreApi<PrefsState>>;

export interface BackgroundShadow {
  active: boolean;
  imageId: string | null;
}

export interface PrefsOptions {
  /** The page's local storage; null when there is none. */
  storage?: () => Storage | null;
  /** The clock of the usage records. */
  now?: () => Date;
}

function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function count(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Year-month-day of the local date, month and day with two digits (2026-03-07). */
export function localDateKey(date: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function createPrefs(ipc: PrefsIpc, options: PrefsOptions = {}) {
  const storage = options.storage ?? pageStorage;
  const now = options.now ?? (() => new Date());
  const prefsFile: StoreFile = openStoreFile(PREFS_FILE, { autoSave: PREFS_AUTO_SAVE_MS }, ipc.invoke ? (ipc as StoreIpc) : undefined);

  // Read-change-write updates of this page run one after another, so two overlapping calls
  // cannot lose an update here (another window can still interleave).
  let queue: Promise<unknown> = Promise.resolve();
  function serial<T>(task: () => Promise<T>): Promise<T> {
    const run = queue.then(task, task);
    queue = run.catch(() => {});
    return run;
  }

  async function loadPrefs(): Promise<Prefs> {
    const entries = await prefsFile.entries();
    return prefsFromEntries(Object.fromEntries(entries));
  }

  /** Sets the key, saves the file, then tells every window; each step waits for the one before. */
  async function writePref<K extends PrefKey>(key: K, value: Prefs[K]): Promise<void> {
    await prefsFile.set(key, value);
    await prefsFile.save();
    await ipc.emit(PREFS_CHANGED_EVENT, { key, value } satisfies PrefsChange<K>);
  }

  async function subscribePrefs(callback: PrefsCallback): Promise<Unsubscribe> {
    const stopStore = await ipc.listen<StoreChange>(STORE_CHANGE_EVENT, ({ payload }) => {
      if (!isRecord(payload) || payload.path !== PREFS_FILE || !isPrefKey(payload.key)) return;
      callback(payload.key, payload.exists === false ? undefined : payload.value);
    });
    let stopPrefs: Unsubscribe;
    try {
      stopPrefs = await ipc.listen<PrefsChange>(PREFS_CHANGED_EVENT, ({ payload }) => {
        if (!isRecord(payload) || !isPrefKey(payload.key)) return;
        callback(payload.key, payload.value);
      });
    } catch (error) {
      stopStore();
      throw error;
    }
    return () => {
      stopStore();
      stopPrefs();
    };
  }

  const setters = {} as Record<string, (value: unknown) => Promise<void>>;
  for (const key of SETTABLE_KEYS) {
    const rule = WRITE_RULES[key];
    setters[setterName(key)] = (value) => writePref(key, (rule ? rule(value) : value) as Prefs[typeof key]);
  }
  const prefSetters = setters as unknown as PrefSetters;

  function setAlwaysAllowTools(tools: readonly string[]): Promise<void> {
    return writePref("aiAlwaysAllowTools", alwaysAllowToolsRule(tools));
  }

  async function storedList(key: PrefKey): Promise<string[]> {
    const stored = await prefsFile.get(key);
    return Array.isArray(stored) ? (stored as string[]) : [];
  }

  function addAlwaysAllowTool(tool: string): Promise<void> {
    return serial(async () => setAlwaysAllowTools([...(await storedList("aiAlwaysAllowTools")), tool]));
  }

  function removeAlwaysAllowTool(tool: string): Promise<void> {
    return serial(async () => setAlwaysAllowTools((await storedList("aiAlwaysAllowTools")).filter((t) => t !== tool)));
  }

  /** Sets one entry of a stored map, or takes it out when `value` is null. */
  function setMapEntry(key: "lspActivation" | "shortcuts", id: string, value: unknown): Promise<void> {
    return serial(async () => {
      const stored = await prefsFile.get(key);
      const map = { ...(isRecord(stored) ? stored : {}) } as Record<string, unknown>;
      if (value === null) delete map[id];
      else map[id] = value;
      await writePref(key, map as Prefs[typeof key]);
    });
  }

  function setLspActivation(presetId: string, value: LspActivationState | null): Promise<void> {
    return setMapEntry("lspActivation", presetId, value);
  }

  /**
   * The user's bindings of one action: a list replaces the defaults (an empty one leaves the action
   * unbound), null goes back to the defaults.
   */
  function setShortcutBindings(actionId: string, bindings: readonly unknown[] | null): Promise<void> {
    return setMapEntry("shortcuts", actionId, bindings === null ? null : [...bindings]);
  }

  function recordAiUsage(usage: ChatUsage): Promise<void> {
    return serial(async () => {
      const stored = await prefsFile.get("aiUsageDaily");
      const daily = { ...(isRecord(stored) ? stored : {}) } as Record<string, UsageRecord>;
      const today = localDateKey(now());
      const prev: Partial<UsageRecord> = isRecord(daily[today]) ? daily[today] : {};
      daily[today] = {
        inTok: count(prev.inTok) + count(usage.inputTokens),
        outTok: count(prev.outTok) + count(usage.outputTokens),
        cacheRead: count(prev.cacheRead) + count(usage.cacheReadInputTokens),
        cacheWrite: count(prev.cacheWrite) + count(usage.cacheCreationInputTokens),
        requests: count(prev.requests) + 1,
        turns: count(prev.turns) + count(usage.numTurns),
        costUsd: count(prev.costUsd) + count(usage.totalCostUsd),
      };
      const days = Object.keys(daily).sort();
      for (const day of days.slice(0, Math.max(0, days.length - USAGE_DAYS_KEPT))) delete daily[day];
      await writePref("aiUsageDaily", daily);
    });
  }

  function recordTokenSaverStat(category: string, saved: number, before: number): Promise<void> {
    if (typeof saved !== "number" || !Number.isFinite(saved) || saved <= 0) return Promise.resolve();
    return serial(async () => {
      const savedTokens = Math.round(saved);
      const beforeTokens = Math.round(count(before));
      await writePref("aiTokenSaverSaved", count(await prefsFile.get("aiTokenSaverSaved")) + savedTokens);
      const stored = await prefsFile.get("aiTokenSaverStats");
      const stats = { ...(isRecord(stored) ? stored : {}) } as Record<string, TokenSavingStat>;
      const prev: Partial<TokenSavingStat> = isRecord(stats[category]) ? stats[category] : {};
      stats[category] = {
        count: count(prev.count) + 1,
        saved: count(prev.saved) + savedTokens,
        before: count(prev.before) + beforeTokens,
      };
      await writePref("aiTokenSaverStats", stats);
    });
  }

  /** Tells every window that a stored key changed; the event carries no key. */
  function notifyAiKeysChanged(): Promise<void> {
    return ipc.emit(AI_KEYS_CHANGED_EVENT);
  }

  /** Calls back on every key change in any window; answers the function that stops it. */
  function onAiKeysChanged(callback: () => void): Unsubscribe {
    let stopped = false;
    const listening = ipc.listen<null>(AI_KEYS_CHANGED_EVENT, () => {
      if (!stopped) callback();
    });
    return () => {
      stopped = true;
      void listening.then((stop) => stop()).catch(() => {});
    };
  }

  // ---- wallpaper shadows: let the next start paint the wallpaper before the file is read ----

  function writeBackgroundShadows(state: Pick<Prefs, "backgroundKind" | "backgroundImageId">): void {
    try {
      const ls = storage();
      if (!ls) return;
      ls.setItem(BG_KIND_SHADOW_KEY, String(state.backgroundKind));
      if (typeof state.backgroundImageId === "string" && state.backgroundImageId !== "") {
        ls.setItem(BG_IMAGE_SHADOW_KEY, state.backgroundImageId);
      } else {
        ls.removeItem(BG_IMAGE_SHADOW_KEY);
      }
    } catch {
      // Local storage is a convenience here; the file stays the truth.
    }
  }

  function readBackgroundShadow(): BackgroundShadow {
    try {
      const ls = storage();
      if (!ls) return { active: false, imageId: null };
      const kind = ls.getItem(BG_KIND_SHADOW_KEY);
      const imageId = ls.getItem(BG_IMAGE_SHADOW_KEY);
      return { active: kind === "image" && typeof imageId === "string" && imageId !== "", imageId };
    } catch {
      return { active: false, imageId: null };
    }
  }

  // ---- the in-memory store ----

  let starting: Promise<void> | null = null;

  const prefsStore: PrefsStore = create<PrefsState>()(() => ({
    ...structuredClone(PREF_DEFAULTS),
    hydrated: false,
    init,
  }));

  function init(): Promise<void> {
    if (starting) return starting;
    const run = start();
    starting = run;
    run.catch(() => {
      if (starting === run) starting = null;
    });
    return run;
  }

  async function start(): Promise<void> {
    // Listen before reading, so that a change made while the file is read is not missed; such
    // changes are applied over the loaded values.
    let loaded = false;
    const early = new Map<PrefKey, unknown>();
    const valueOf = (key: PrefKey, value: unknown) => (value === undefined ? prefDefault(key) : value);
    const unsubscribe = await subscribePrefs((key, value) => {
      if (!loaded) {
        early.set(key, value);
        return;
      }
      prefsStore.setState({ [key]: valueOf(key, value) } as Partial<PrefsState>);
      if (key === "backgroundKind" || key === "backgroundImageId") writeBackgroundShadows(prefsStore.getState());
    });
    let prefs: Prefs;
    try {
      prefs = await loadPrefs();
    } catch (error) {
      unsubscribe();
      throw error;
    }
    loaded = true;
    const values: Record<string, unknown> = { ...prefs };
    for (const [key, value] of early) values[key] = valueOf(key, value);
    prefsStore.setState({ ...(values as Partial<Prefs>), hydrated: true });
    writeBackgroundShadows(prefsStore.getState());
  }

  // lib/prefs/index.ts names each of these again as the page's own exports.
  return {
    prefsFile, prefsStore, loadPrefs, writePref, subscribePrefs, setters: prefSetters,
    setAlwaysAllowTools, addAlwaysAllowTool, removeAlwaysAllowTool, setLspActivation, setShortcutBindings,
    recordAiUsage, recordTokenSaverStat, notifyAiKeysChanged, onAiKeysChanged, readBackgroundShadow,
  };
}

export type PrefsClient = ReturnType<typeof createPrefs>;
