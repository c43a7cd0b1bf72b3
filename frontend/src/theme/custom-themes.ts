// The list of custom themes in its own store file. Both windows hold a handle on the file; every
// write replaces the whole list and tells every window to read it again.
import { emit, listen, type UnlistenFn } from "../ipc";
import { openStoreFile, STORE_CHANGE_EVENT, type StoreChange } from "../lib/native-store";
import type { Theme } from "./types";
import { validateTheme } from "./validate";

export const CUSTOM_THEMES_FILE = "tavro-custom-themes.json";
export const CUSTOM_THEMES_KEY = "themes";
export const CUSTOM_THEMES_CHANGED_EVENT = "tavro://custom-themes-changed";

const store = openStoreFile(CUSTOM_THEMES_FILE, { autoSave: 200 });

// Writes of this page run one after another, so two quick saves cannot drop each other's theme.
let writes: Promise<unknown> = Promise.resolve();

function queued<T>(work: () => Promise<T>): Promise<T> {
  const run = writes.then(work, work);
  writes = run.catch(() => undefined);
  return run;
}

/** What is stored under the key, as a list; anything that is not an array reads as empty. */
async function readStoredList(): Promise<unknown[]> {
  const value = await store.get(CUSTOM_THEMES_KEY);
  return Array.isArray(value) ? value : [];
}

async function writeStoredList(list: unknown[]): Promise<void> {
  await store.set(CUSTOM_THEMES_KEY, list);
  await store.save();
  await emit(CUSTOM_THEMES_CHANGED_EVENT);
}

function entryId(entry: unknown): unknown {
  return typeof entry === "object" && entry !== null ? (entry as { id?: unknown }).id : undefined;
}

/**
 * The custom themes in store order. A hand-edited entry that is not a valid theme is left out
 * rather than allowed to break painting.
 */
export async function loadCustomThemes(): Promise<Theme[]> {
  const list = await readStoredList();
  const themes: Theme[] = [];
  for (const entry of list) {
    const checked = validateTheme(entry);
    if (checked.ok) themes.push(checked.theme);
  }
  return themes;
}

/** Inserts the theme, or replaces the one with its id; either way it ends up last. */
export function saveCustomTheme(theme: Theme): Promise<void> {
  return queued(async () => {
    const list = (await readStoredList()).filter((entry) => entryId(entry) !== theme.id);
    list.push(theme);
    await writeStoredList(list);
  });
}

export function removeCustomTheme(id: string): Promise<void> {
  return queued(async () => {
    const list = await readStoredList();
    const kept = list.filter((entry) => entryId(entry) !== id);
    if (kept.length === list.length) return;
    await writeStoredList(kept);
  });
}

/**
 * Calls back after any change of the list in any window: the store file's own notification for
 * the key, or the broadcast that follows every write. Returns the unsubscribe function.
 */
export function onCustomThemesChanged(callback: () => void): () => void {
  let stopped = false;
  const stops: UnlistenFn[] = [];
  const keep = (pending: Promise<UnlistenFn>) => {
    pending.then(
      (stop) => (stopped ? stop() : stops.push(stop)),
      () => {
        // No event connection: nothing will arrive to listen to.
      },
    );
  };
  keep(
    listen<Partial<StoreChange> | null>(STORE_CHANGE_EVENT, (event) => {
      const change = event.payload;
      if (change?.path === CUSTOM_THEMES_FILE && change.key === CUSTOM_THEMES_KEY) callback();
    }),
  );
  keep(listen(CUSTOM_THEMES_CHANGED_EVENT, () => callback()));
  return () => {
    stopped = true;
    for (const stop of stops.splice(0)) stop();
  };
}
