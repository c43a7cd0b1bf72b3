// `spacesStore`: the spaces of the main window and which one is active. Every change sets its
// keys in "tavro-spaces.json" at once; the plugin writes the file to disk 500 ms later.
import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";
import { prefsStore } from "../../lib/prefs";
import { openStoreFile } from "../../lib/native-store";
import { parseWorkspaceEnvKey } from "../../lib/workspace-store";
import { ACTIVE_KEY, LOCAL_ENV, SPACES_FILE, SPACES_KEY, stateKey, type Space, type SpacesFile, type WorkspaceEnv } from "./types";

export interface SpacesState {
  spaces: Space[];
  activeId: string | null;
  hydrated: boolean;
  /** Space id to the active tab index read at start. */
  initialActiveIndex: Record<string, number>;
  hydrate: (spaces: Space[], activeId: string | null, indices: Record<string, number>) => void;
  create: (spec: { id?: string; name: string; root: string | null; env?: WorkspaceEnv }) => Space;
  rename: (id: string, name: string) => void;
  setEnv: (id: string, env: WorkspaceEnv) => void;
  reorder: (ids: string[]) => void;
  remove: (id: string) => string | null;
  setActive: (id: string) => void;
}

export type SpacesStore = StoreApi<SpacesState>;

export interface SpacesOptions {
  file: SpacesFile;
  /** Environment of new spaces (the preference `defaultWorkspaceEnv`). */
  defaultEnv?: () => WorkspaceEnv;
  now?: () => number;
  random?: () => number;
}

export function newSpaceId(now: number, random: () => number = Math.random): string {
  let tail = "";
  for (let i = 0; i < 6; i++) tail += Math.floor(random() * 36).toString(36);
  return `sp-${now.toString(36)}-${tail}`;
}

export function createSpacesStore(options: SpacesOptions): SpacesStore {
  const { file } = options;
  const now = options.now ?? Date.now;
  // Writes are not awaited and their failures are not reported.
  const write = (key: string, value: unknown) => void file.set(key, value).catch(() => {});
  const drop = (key: string) => void file.delete(key).catch(() => {});

  return createStore<SpacesState>()((set, get) => {
    const putSpaces = (spaces: Space[]) => {
      set({ spaces });
      write(SPACES_KEY, spaces);
    };
    const patch = (id: string, change: Partial<Space>) => {
      const { spaces } = get();
      if (!spaces.some((s) => s.id === id)) return;
      putSpaces(spaces.map((s) => (s.id === id ? { ...s, ...change, updatedAt: now() } : s)));
    };
    return {
      spaces: [],
      activeId: null,
      hydrated: false,
      initialActiveIndex: {},
      hydrate: (spaces, activeId, indices) => set({ spaces, activeId, initialActiveIndex: indices, hydrated: true }),
      create: ({ id, name, root, env }) => {
        const t = now();
        const space: Space = {
          id: id ?? newSpaceId(t, options.random),
          name,
          root,
          env: env ?? options.defaultEnv?.() ?? LOCAL_ENV,
          createdAt: t,
          updatedAt: t,
        };
        putSpaces([...get().spaces, space]);
        return space;
      },
      rename: (id, name) => patch(id, { name }),
      setEnv: (id, env) => patch(id, { env }),
      reorder: (ids) => {
        const { spaces } = get();
        const byId = new Map(spaces.map((s) => [s.id, s]));
        const listed: Space[] = [];
        for (const id of ids) {
          const s = byId.get(id);
          if (s && !listed.includes(s)) listed.push(s);
        }
        const next = [...listed, ...spaces.filter((s) => !listed.includes(s))];
        if (next.length !== spaces.length || next.every((s, i) => s === spaces[i])) return;
        putSpaces(next);
      },
      remove: (id) => {
        const { spaces, activeId } = get();
        if (!spaces.some((s) => s.id === id)) return activeId;
        const rest = spaces.filter((s) => s.id !== id);
        putSpaces(rest);
        drop(stateKey(id));
        if (activeId !== id) return activeId;
        const next = rest[0]?.id ?? null;
        set({ activeId: next });
        write(ACTIVE_KEY, next);
        return next;
      },
      setActive: (id) => {
        if (get().activeId === id) return;
        set({ activeId: id });
        write(ACTIVE_KEY, id);
      },
    };
  });
}

let file: SpacesFile | null = null;

/** "tavro-spaces.json", no defaults, written 500 ms after the last change. */
export function spacesFile(): SpacesFile {
  file ??= openStoreFile(SPACES_FILE, { autoSave: 500 });
  return file;
}

let instance: SpacesStore | null = null;

/** The preference `defaultWorkspaceEnv` as an environment. */
export function defaultSpaceEnv(): WorkspaceEnv {
  return parseWorkspaceEnvKey(prefsStore.getState().defaultWorkspaceEnv);
}

export function initSpacesStore(options: Partial<SpacesOptions> = {}): SpacesStore {
  instance ??= createSpacesStore({ defaultEnv: defaultSpaceEnv, ...options, file: options.file ?? spacesFile() });
  return instance;
}

export function spacesStore(): SpacesStore {
  return initSpacesStore();
}

export function useSpaces<T>(selector: (s: SpacesState) => T): T {
  return useStore(spacesStore(), selector);
}
