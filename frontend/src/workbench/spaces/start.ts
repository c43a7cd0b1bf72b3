// Wiring for the main window: restore the spaces, then save the layout while the window runs and
// follow the active space.
import { listen } from "../../ipc";
import { native } from "../../lib/native";
import { prefsStore } from "../../lib/prefs";
import { currentWorkspaceEnv } from "../../lib/workspace-store";
import { onWindowClosing } from "../window-start";
import { workbenchTabs, type WorkbenchStore } from "../model/store";
import { bootSpaces, type BootDeps } from "./boot";
import { startLayoutSaver, type LayoutSaver } from "./persistence";
import { createSpaceActions, type SpaceActions, type SpaceActionsDeps } from "./space-actions";
import { defaultSpaceEnv, spacesFile, spacesStore, type SpacesStore } from "./spaces-store";
import type { SpacesFile } from "./types";

export interface StartSpacesDeps {
  startDir: string | null;
  homeDir: string | null;
  /** The home folder as known now (it may change when an environment is adopted). */
  currentHomeDir: () => string | null;
  /** Makes an environment current; answers its home folder or null. */
  adoptEnv: SpaceActionsDeps["adoptEnv"];
  // Defaults: the window's own stores, file, preferences and command wrappers.
  file?: SpacesFile;
  workbench?: WorkbenchStore;
  spaces?: SpacesStore;
  currentEnv?: SpaceActionsDeps["currentEnv"];
  waitForPrefs?: BootDeps["waitForPrefs"];
  defaultEnv?: BootDeps["defaultEnv"];
  authorize?: BootDeps["authorize"];
  terminalEnhanced?: BootDeps["terminalEnhanced"];
}

export interface RunningSpaces {
  actions: SpaceActions;
  saver: LayoutSaver;
  /** Saves once more and stops following the window. */
  stop: () => void;
}

/**
 * The space actions are usable at once; the layout is restored in the background (the returned
 * promise settles when it has been) and saving starts as soon as the spaces are loaded.
 */
export function startSpaces(deps: StartSpacesDeps): { running: RunningSpaces; booted: Promise<void> } {
  const workbench = deps.workbench ?? workbenchTabs();
  const spaces = deps.spaces ?? spacesStore();
  const file = deps.file ?? spacesFile();
  const actions = createSpaceActions({
    workbench,
    spaces,
    currentEnv: deps.currentEnv ?? currentWorkspaceEnv,
    homeDir: deps.currentHomeDir,
    adoptEnv: deps.adoptEnv,
  });
  const saver = startLayoutSaver({
    workbench,
    spaces,
    file,
    onWindowBlur: (handler) => listen("tavro://blur", () => handler()),
    onWindowClosing,
  });
  let unfollow: (() => void) | null = null;
  let stopped = false;
  const booted = bootSpaces({
    file,
    workbench,
    spaces,
    startDir: deps.startDir,
    homeDir: deps.homeDir,
    adoptEnv: deps.adoptEnv,
    waitForPrefs: deps.waitForPrefs ?? (() => prefsStore.getState().init()),
    defaultEnv: deps.defaultEnv ?? defaultSpaceEnv,
    authorize: deps.authorize ?? ((path) => native.workspaceAuthorize({ path })),
    ...(deps.terminalEnhanced ? { terminalEnhanced: deps.terminalEnhanced } : {}),
  }).then(() => {
    if (!stopped) unfollow = actions.followActiveSpace();
  });
  return {
    booted,
    running: {
      actions,
      saver,
      stop: () => {
        stopped = true;
        unfollow?.();
        saver.stop();
      },
    },
  };
}
