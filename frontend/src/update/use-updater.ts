// The update hook: each user (the main window's dialog, the About section) has its own status.
import { useCallback, useEffect, useMemo, useState } from "react";
import { defaultUpdaterDeps, type UpdaterDeps, type UpdateStatus, Updater } from "./updater";

export interface UseUpdater {
  status: UpdateStatus;
  check: (options?: { manual?: boolean }) => void;
  install: () => void;
  dismiss: () => void;
}

export function useUpdater({ autoCheck = true, deps = defaultUpdaterDeps }: { autoCheck?: boolean; deps?: UpdaterDeps } = {}): UseUpdater {
  const [status, setStatus] = useState<UpdateStatus>({ kind: "idle" });
  const updater = useMemo(() => new Updater(setStatus, deps), [deps]);
  useEffect(() => {
    if (autoCheck) void updater.check();
  }, [autoCheck, updater]);
  const check = useCallback((options?: { manual?: boolean }) => void updater.check(options), [updater]);
  const install = useCallback(() => void updater.install(), [updater]);
  const dismiss = useCallback(() => updater.dismiss(), [updater]);
  return { status, check, install, dismiss };
}
