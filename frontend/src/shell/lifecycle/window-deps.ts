// The lifecycle's ties to the rest of the page: terminal sessions, the workspace store, the
// native home folder and the window.
import { invoke } from "../../ipc";
import { native } from "../../lib/native";
import { type WorkspaceEnv, workspaceStore, wslHome } from "../../lib/workspace-store";
import { disposeLeaf, leafHasForegroundProcess } from "../../terminal";
import { workbenchTabs } from "../workbench/store";
import { displayDir } from "./boot";
import type { LifecycleDeps } from "./lifecycle";

/** The home folder of an environment: the distribution's for WSL, the system's otherwise. */
export async function homeOfEnv(env: WorkspaceEnv): Promise<string> {
  if (env.kind === "wsl") return wslHome(env.distro);
  return displayDir(await invoke<string>("plugin:path|resolve_directory", { directory: "home" }));
}

export function destroyWindow(): void {
  invoke("plugin:window|destroy").catch((error: unknown) => console.error("[tavro] window.destroy failed:", error));
}

/** Asks the window to close; the close request passes the quit guard first. */
export function requestWindowClose(): void {
  invoke("plugin:window|close").catch((error: unknown) => console.error("[tavro] window.close failed:", error));
}

export function windowLifecycleDeps(extra: Partial<LifecycleDeps> = {}): LifecycleDeps {
  return {
    tabs: workbenchTabs,
    leafBusy: (leaf) => leafHasForegroundProcess(String(leaf)),
    disposeLeaf: (leaf) => disposeLeaf(String(leaf)),
    currentEnv: () => workspaceStore.getState().env,
    setEnv: (env) => workspaceStore.getState().setEnv(env),
    homeOf: homeOfEnv,
    authorize: (path) => native.workspaceAuthorize(path),
    workspaceCurrentDir: () => native.workspaceCurrentDir(),
    destroyWindow,
    ...extra,
  };
}
