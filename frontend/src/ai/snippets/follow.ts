// A list a window loads once and loads again whenever its change event arrives.
import { listen } from "../../ipc";

/**
 * Returns a function that runs `reload` once (concurrent calls share the run) and then again on
 * every `event`. A failed first run is forgotten, so that a later call tries again.
 */
export function loadOnceThenFollow(event: string, reload: () => Promise<void>, what: string): () => Promise<void> {
  let loading: Promise<void> | null = null;
  return () => {
    if (!loading) {
      const started = (async () => {
        await reload();
        await listen(event, () => {
          reload().catch((error: unknown) => console.warn(`[tavro] ${what} reload failed:`, error));
        });
      })();
      loading = started;
      started.catch(() => {
        if (loading === started) loading = null;
      });
    }
    return loading;
  };
}
