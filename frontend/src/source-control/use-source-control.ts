// `useSourceControl`: the main window holds one for its whole life and feeds it the folder to
// follow. It refreshes on mount, on a new folder or workspace environment and on window focus;
// there is no timer, and it never fetches on its own.
import { useEffect, useMemo, useRef, useState } from "react";
import { useStore } from "zustand";
import { workspaceEnvKey, workspaceStore } from "../lib/workspace-store";
import { deriveSourceControl, type SourceControl, SourceControlController } from "./source-control-store";

export function useSourceControl(path: string | null): SourceControl {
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

  return useMemo(() => deriveSourceControl(state, controller), [state, controller]);
}
