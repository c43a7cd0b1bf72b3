// Restoring the spaces and their tabs at start.
import type { WorkbenchStore } from "../model/store";
import type { WorkbenchTab } from "../../panes/types";
import { leafIds, findLeaf } from "../../panes/pane-tree";
import { restoreSpace } from "./snapshot";
import type { SpacesStore } from "./spaces-store";
import { ACTIVE_KEY, LOCAL_ENV, SPACES_KEY, type Space, type SpacesFile, type WorkspaceEnv } from "./types";

export interface BootDeps {
  file: SpacesFile;
  workbench: WorkbenchStore;
  spaces: SpacesStore;
  startDir: string | null;
  homeDir: string | null;
  /** Resolves once the preferences have loaded (or failed to). */
  waitForPrefs?: () => Promise<unknown>;
  /** The preference `defaultWorkspaceEnv`, read when the first space is made. */
  defaultEnv: () => WorkspaceEnv;
  /** Makes an environment current; answers its home folder or null. */
  adoptEnv: (env: WorkspaceEnv) => Promise<string | null>;
  authorize: (path: string) => Promise<unknown>;
  /** Whether a terminal made for an empty active space runs in block mode (default: as the store's new terminals). */
  terminalEnhanced?: () => boolean;
}

function parseEnv(v: unknown): WorkspaceEnv {
  if (typeof v === "object" && v !== null) {
    const o = v as Record<string, unknown>;
    if (o.kind === "wsl" && typeof o.distro === "string") return { kind: "wsl", distro: o.distro };
  }
  return LOCAL_ENV;
}

/** The stored spaces that can be used; malformed entries are left out. */
export function parseSpaces(value: unknown): Space[] {
  if (!Array.isArray(value)) return [];
  const out: Space[] = [];
  const seen = new Set<string>();
  for (const v of value) {
    if (typeof v !== "object" || v === null) continue;
    const o = v as Record<string, unknown>;
    if (typeof o.id !== "string" || o.id === "" || seen.has(o.id)) continue;
    seen.add(o.id);
    const space: Space = {
      id: o.id,
      name: typeof o.name === "string" ? o.name : "",
      root: typeof o.root === "string" ? o.root : null,
      env: parseEnv(o.env),
      createdAt: typeof o.createdAt === "number" ? o.createdAt : 0,
      updatedAt: typeof o.updatedAt === "number" ? o.updatedAt : 0,
    };
    if (typeof o.color === "number" && Number.isInteger(o.color)) space.color = o.color;
    out.push(space);
  }
  return out;
}

export async function bootSpaces(deps: BootDeps): Promise<void> {
  const { workbench, spaces: spacesStore } = deps;
  try {
    const entries = new Map(await deps.file.entries());
    const spaces = parseSpaces(entries.get(SPACES_KEY));
    const storedActive = entries.get(ACTIVE_KEY);

    if (spaces.length === 0) {
      await deps.waitForPrefs?.().catch(() => {});
      const space = spacesStore.getState().create({
        id: "default",
        name: "Default",
        root: deps.startDir ?? deps.homeDir ?? null,
        env: deps.defaultEnv(),
      });
      spacesStore.getState().setActive(space.id);
      workbench.getState().setActiveSpaceForNewTabs(space.id);
      spacesStore.getState().hydrate([space], space.id, {});
      return;
    }

    const alloc = () => workbench.getState().allocId();
    const restored: WorkbenchTab[] = [];
    const indices: Record<string, number> = {};
    const activeOf = new Map<string, WorkbenchTab | null>();
    for (const space of spaces) {
      const key = `state:${space.id}`;
      if (!entries.has(key)) continue;
      const r = restoreSpace(entries.get(key), space.id, alloc);
      restored.push(...r.tabs);
      indices[space.id] = r.activeTabIndex;
      activeOf.set(space.id, r.activeTab);
    }

    const active = spaces.find((s) => s.id === storedActive) ?? spaces[0]!;
    workbench.getState().setActiveSpaceForNewTabs(active.id);

    const home = await deps.adoptEnv(active.env).catch(() => null);

    if (!restored.some((t) => t.spaceId === active.id)) {
      // A cold terminal made the way the store makes every new one; it joins the restored list.
      const dir = home ?? (active.env.kind === "local" ? (deps.startDir ?? deps.homeDir) : null);
      const id = workbench.getState().newTabInSpace(active.id, dir);
      const tab = workbench.getState().tabs.find((t) => t.id === id);
      if (tab?.kind === "terminal" && deps.terminalEnhanced) restored.push({ ...tab, blocks: deps.terminalEnhanced() });
      else if (tab) restored.push(tab);
    }

    const dirs = new Set<string>();
    for (const t of restored) {
      if (t.kind !== "terminal") continue;
      for (const id of leafIds(t.paneTree)) {
        const cwd = findLeaf(t.paneTree, id)?.cwd;
        if (cwd) dirs.add(cwd);
      }
    }
    await Promise.allSettled([...dirs].map((d) => deps.authorize(d)));

    spacesStore.getState().hydrate(spaces, active.id, indices);
    const activeTab =
      activeOf.get(active.id) ?? restored.find((t) => t.spaceId === active.id) ?? restored[0];
    if (activeTab) workbench.getState().replaceTabs(restored, activeTab.id);
  } catch (err) {
    console.error("[tavro] spaces boot failed:", err);
  } finally {
    workbench.getState().markBooted();
  }
}
