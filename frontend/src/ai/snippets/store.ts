// The user's snippets: one store file shared by the windows, and this window's copy of the list.
// Every write replaces the whole list and broadcasts, so each window reloads; the last write wins.
import { create } from "zustand";
import { emit } from "../../ipc";
import { openStoreFile } from "../../lib/native-store";
import { frontId } from "../chat-store";
import { loadOnceThenFollow } from "./follow";
import { SNIPPET_PRESETS } from "./preset";
import type { Snippet } from "./types";

export const SNIPPETS_FILE = "tavro-ai-snippets.json";
export const SNIPPETS_CHANGED_EVENT = "tavro://ai-snippets-changed";
const LIST_KEY = "snippets";
const SEEDED_KEY = "presets-seeded";

const file = openStoreFile(SNIPPETS_FILE, { autoSave: 200 });

export const newSnippetId = (now = Date.now()): string => frontId("sn-", 4, now);

function isSnippet(value: unknown): value is Snippet {
  if (typeof value !== "object" || value === null) return false;
  const v = value as Record<string, unknown>;
  return ["id", "handle", "name", "description", "content"].every((k) => typeof v[k] === "string");
}

/** The stored list; the first load of a file puts the presets whose handle is free in front. */
export async function loadSnippets(): Promise<Snippet[]> {
  const stored = await file.get(LIST_KEY);
  const list = Array.isArray(stored) ? stored.filter(isSnippet) : [];
  if ((await file.get(SEEDED_KEY)) === true) return list;
  const taken = new Set(list.map((s) => s.handle));
  const presets = SNIPPET_PRESETS.filter((p) => !taken.has(p.handle));
  const result = presets.length > 0 ? [...presets, ...list] : list;
  await file.set(LIST_KEY, result);
  await file.set(SEEDED_KEY, true);
  await file.save();
  return result;
}

export async function writeSnippets(list: readonly Snippet[]): Promise<void> {
  await file.set(LIST_KEY, list);
  await file.save();
}

export interface SnippetsState {
  hydrated: boolean;
  snippets: Snippet[];
  hydrate(): Promise<void>;
  upsert(snippet: Snippet): Promise<void>;
  remove(id: string): Promise<void>;
}

// Writes of this window go out one after another, in the order the changes were made.
let writes: Promise<void> = Promise.resolve();

export const useSnippetsStore = create<SnippetsState>()((set, get) => {
  const reload = async () => set({ snippets: await loadSnippets(), hydrated: true });

  const persist = (list: Snippet[]): Promise<void> => {
    const run = writes.then(async () => {
      await writeSnippets(list);
      await emit(SNIPPETS_CHANGED_EVENT);
    });
    writes = run.catch(() => undefined);
    return run;
  };

  return {
    hydrated: false,
    snippets: [],
    hydrate: loadOnceThenFollow(SNIPPETS_CHANGED_EVENT, reload, "snippets"),
    upsert: (snippet) => {
      const list = get().snippets;
      const at = list.findIndex((s) => s.id === snippet.id);
      const next = at >= 0 ? list.map((s, i) => (i === at ? snippet : s)) : [...list, snippet];
      set({ snippets: next });
      return persist(next);
    },
    remove: (id) => {
      const next = get().snippets.filter((s) => s.id !== id);
      set({ snippets: next });
      return persist(next);
    },
  };
});
