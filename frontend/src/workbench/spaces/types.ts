// Spaces and the saved form of their tabs in "tavro-spaces.json".
import { LOCAL_WORKSPACE_ENV, type WorkspaceEnv } from "../../lib/workspace-store";
import type { StoreFile } from "../../lib/native-store";

export type { WorkspaceEnv };

/** The part of the spaces file the spaces code uses. */
export type SpacesFile = Pick<StoreFile, "entries" | "set" | "delete">;

export interface Space {
  id: string;
  name: string;
  /** Folder in which new terminals of the space start. */
  root: string | null;
  env: WorkspaceEnv;
  /** Index 0..7 into the badge palette. */
  color?: number;
  createdAt: number;
  updatedAt: number;
}

export type PaneSnapshot =
  | { kind: "leaf"; cwd?: string; active?: true; shell?: string }
  | { kind: "split"; dir: "row" | "col"; children: PaneSnapshot[] };

export type TabSnapshot =
  | { kind: "terminal"; tree: PaneSnapshot; blocks?: true; customTitle?: string }
  | { kind: "editor"; path: string; parentIndex?: number }
  | { kind: "preview"; url: string }
  | { kind: "markdown"; path: string; parentIndex?: number };

export interface SpaceState {
  tabs: TabSnapshot[];
  activeTabIndex: number;
}

export const SPACES_FILE = "tavro-spaces.json";
export const SPACES_KEY = "spaces";
export const ACTIVE_KEY = "activeId";
export const stateKey = (spaceId: string) => `state:${spaceId}`;

export const LOCAL_ENV: WorkspaceEnv = LOCAL_WORKSPACE_ENV;

export function sameEnv(a: WorkspaceEnv, b: WorkspaceEnv): boolean {
  return a.kind === b.kind && (a.kind === "local" || (b.kind === "wsl" && a.distro === b.distro));
}
