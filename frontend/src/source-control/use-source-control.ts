// `useSourceControl`: the main window holds one for its whole life and feeds it the folder to
// follow. It refreshes on mount, on a new folder or workspace environment, on window focus, when
// a terminal's command ends in the repository and when the repository's index, HEAD or refs
// change; there is no timer, and it never fetches on its own.
import { useEffect, useMemo, useRef, useState } from "react";
import { useStore } from "zustand";
import { onFsChanged } from "../lib/fs-changed";
import { workspaceEnvKey, workspaceStore } from "../lib/workspace-store";
import { deriveSourceControl, type SourceControl, SourceControlController } from "./source-control-store";

/**
 * Subscribes to the ends of commands run in terminals (the folder each ran in); answers the
 * unsubscribe. The workbench hands in the terminal's, which sits beside source control.
 */
export type CommandEnds = (listener: (finished: { cwd: string | null }) => void) => () => void;

export function useSourceControl(path: string | null, onCommandFinished: CommandEnds): SourceControl {
  const [controller] = useState(() => new SourceControlController());
  const state = useStore(controller.store);
  const envKey = useStore(workspaceStore, (s) => workspaceEnvKey(s.env));
  const lastEnv = useRef(envKey);

  useEffect(() => {
    if (lastEnv.current !== envKey) {
      lastEnv.current = envKey;
      controller.resetForEnv();
    }
    controller.follow(path);
    return () => controller.dispose();
  }, [controller, path, envKey]);

  useEffect(() => {
    const onFocus = () => controller.focused();
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [controller]);

  // git used in a terminal or anywhere else.
  useEffect(() => {
    const stopTerminals = onCommandFinished(({ cwd }) => controller.commandFinished(cwd));
    let live = true;
    let stopFiles: (() => void) | null = null;
    void onFsChanged((paths) => controller.filesChanged(paths))
      .then((unlisten) => {
        if (live) stopFiles = unlisten;
        else unlisten();
      })
      .catch(() => {});
    controller.startWatching();
    return () => {
      live = false;
      stopTerminals();
      stopFiles?.();
      controller.stopWatching();
    };
  }, [controller, onCommandFinished]);

  return useMemo(() => deriveSourceControl(state, controller), [state, controller]);
}
