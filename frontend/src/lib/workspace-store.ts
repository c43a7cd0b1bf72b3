// Where commands act: on this machine or inside a WSL distribution. Every command that takes a
// `workspace` argument reads the current env at the moment of the call.
import { create } from "zustand";
import type { WslDistro } from "./native-types";
import { setLastWslDistro } from "./prefs";
import { errorText } from "./utils";

export type WorkspaceEnv = { kind: "local" } | { kind: "wsl"; distro: string };

export type { WslDistro };

/** The one local env every switch to this machine stores. */
export const LOCAL_WORKSPACE_ENV: WorkspaceEnv = Object.freeze({ kind: "local" }) as WorkspaceEnv;

export interface WorkspaceState {
  env: WorkspaceEnv;
  distros: WslDistro[];
  loading: boolean;
  error: string | null;
  setEnv(env: WorkspaceEnv): void;
}

export const workspaceStore = create<WorkspaceState>()((set) => ({
  env: LOCAL_WORKSPACE_ENV,
  distros: [],
  loading: false,
  error: null,
  setEnv(env) {
    if (env.kind === "wsl") {
      set({ env });
      setLastWslDistro(env.distro).catch((error: unknown) =>
        console.warn("[tavro] could not record the last WSL distribution:", errorText(error)),
      );
    } else {
      set({ env: LOCAL_WORKSPACE_ENV });
    }
  },
}));

export function currentWorkspaceEnv(): WorkspaceEnv {
  return workspaceStore.getState().env;
}

/** The text form of an env: "local", or "wsl:" and the distribution name. */
export function workspaceEnvKey(env: WorkspaceEnv): string {
  return env.kind === "wsl" ? `wsl:${env.distro}` : "local";
}

/** The env of a text form; anything not beginning with "wsl:" is the local env. */
export function parseWorkspaceEnvKey(key: string): WorkspaceEnv {
  return key.startsWith("wsl:") ? { kind: "wsl", distro: key.slice(4) } : LOCAL_WORKSPACE_ENV;
}

export function currentWorkspaceEnvKey(): string {
  return workspaceEnvKey(currentWorkspaceEnv());
}
