// The lifecycle's ties to the rest of the page: terminal sessions, the workspace store, the
// native home folder and the window.
import { native } from "../../lib/native";
import { nativePath, nativeWindow } from "../../lib/native-plugins";
import { wslHome } from "../../lib/native-wsl";
import { type WorkspaceEnv, workspaceStore } from "../../lib/workspace-store";
import { disposeLeaf, leafHasForegroundProcess } from "../../terminal";
import { editorHandles } from "../model/handles";
import { workbenchTabs } from "../model/store";
import { endWindow } from "../window-start";
import { displayDir } from "./boot";
import type { LifecycleDeps } from "./lifecycle";

/** The home folder of an environment: the distribution's for WSL, the system's otherwise. */
export async function homeOfEnv(env: WorkspaceEnv): Promise<string> {
  if (env.kind === "wsl") return wslHome(env.distro);
  return displayDir(await nativePath.resolveDirectory("home"));
}

export function destroyWindow(): void {
  void endWindow();
}

/** Asks the window to close; the close request passes the quit guard first. */
export function requestWindowClose(): void {
  nativeWindow.close().catch((error: unknown) => console.error("[tavro] window.close failed:", error));
}

export function windowLifecycleDeps(extra: Partial<LifecycleDeps> = {}): LifecycleDeps {
  return {
    tabs: workbenchTabs,
    leafBusy: leafHasForegroundProcess,
    disposeLeaf,
    currentEnv: () => workspaceStore.getState().env,
    setEnv: (env) => workspaceStore.getState().setEnv(env),
    homeOf: homeOfEnv,
    authorize: (path) => native.workspaceAuthorize({ path }),
    workspaceCurrentDir: () => native.workspaceCurrentDir(),
    destroyWindow,
    saveEditor: async (tabId) => (await editorHandles.get(tabId)?.save()) ?? false,
    ...extra,
  };
}
