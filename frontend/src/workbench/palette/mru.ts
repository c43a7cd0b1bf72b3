// Recently used palette commands: "tavro-palette-mru" in the page's local storage, a JSON object
// of command id → time of last use in ms. Storage failures are ignored.

export const MRU_KEY = "tavro-palette-mru";
export const MRU_LIMIT = 120;

export type Mru = Readonly<Record<string, number>>;

interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

function pageStorage(): StorageLike | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The recorded uses; an unreadable value counts as empty. */
export function readMru(storage: StorageLike | null = pageStorage()): Record<string, number> {
  try {
    const raw = storage?.getItem(MRU_KEY);
    if (!raw) return {};
    const value: unknown = JSON.parse(raw);
    if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
    const out: Record<string, number> = {};
    for (const [id, at] of Object.entries(value)) if (typeof at === "number" && Number.isFinite(at)) out[id] = at;
    return out;
  } catch {
    return {};
  }
}

/** Records a use now; beyond 120 ids the oldest go. */
export function recordUse(id: string, now: number = Date.now(), storage: StorageLike | null = pageStorage()): void {
  const mru = readMru(storage);
  mru[id] = now;
  const ids = Object.keys(mru);
  if (ids.length > MRU_LIMIT) {
    ids.sort((a, b) => (mru[a] as number) - (mru[b] as number));
    for (const old of ids.slice(0, ids.length - MRU_LIMIT)) delete mru[old];
  }
  try {
    storage?.setItem(MRU_KEY, JSON.stringify(mru));
  } catch {
    // Full or refused storage: the order just does not learn.
  }
}
