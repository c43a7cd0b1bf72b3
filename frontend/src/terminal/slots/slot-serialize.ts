// Saving a slot's screen takes the serialize add-on (about 15 KB), and takes it at once. A screen
// is saved only when a slot is handed over or reaped, and either needs a second emulator in the
// pool: its code loads when the pool makes that one, not with the page.
import type { SerializeAddon } from "@xterm/addon-serialize";
import type { Terminal } from "@xterm/xterm";
import { loadOnce } from "../../lib/load-once";

const addonModule = loadOnce(() => import("@xterm/addon-serialize"));

/** Fetches the add-on's code once; settles when it is there (or failed, to be asked again later). */
export function loadSerializer(): Promise<void> {
  return addonModule.load().then(
    () => {},
    (err: unknown) => console.error("[tavro] the serialize add-on failed to load:", err),
  );
}

/** The add-on loaded into `term`, or null while its code is not there. */
export function serializerOf(term: Terminal, loaded: SerializeAddon | null): SerializeAddon | null {
  const code = addonModule.loaded();
  if (loaded !== null || code === null) return loaded;
  const addon = new code.SerializeAddon();
  term.loadAddon(addon);
  return addon;
}
