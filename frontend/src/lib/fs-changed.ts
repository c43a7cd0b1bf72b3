// The file watcher's "fs:changed" event, {paths}: one batch of changed paths (canonical, and
// under every name the page watches their folder by).
import { listen, type UnlistenFn } from "../ipc";

/** The paths of one "fs:changed" payload; null when it carries no list of paths. */
export function fsChangedPaths(payload: unknown): string[] | null {
  const paths = typeof payload === "object" && payload !== null ? (payload as { paths?: unknown }).paths : undefined;
  if (!Array.isArray(paths)) return null;
  return paths.filter((p): p is string => typeof p === "string");
}

/** Calls the handler with the paths of every "fs:changed" batch; resolves to the unsubscribe. */
export function onFsChanged(handler: (paths: string[]) => void): Promise<UnlistenFn> {
  return listen<unknown>("fs:changed", ({ payload }) => {
    const paths = fsChangedPaths(payload);
    if (paths !== null) handler(paths);
  });
}
