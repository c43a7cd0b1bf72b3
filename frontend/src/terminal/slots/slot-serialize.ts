// Saving a slot's screen takes the serialize add-on (about 15 KB), and takes it at once. A screen
// is saved only when a slot is handed over or reaped, and either needs a second emulator in the
// pool: its code loads when the pool makes that one, not with the page.
import type { SerializeAddon } from "@xterm/addon-serialize";
import type { Terminal } from "@xterm/xterm";

let addonModule: typeof import("@xterm/addon-serialize") | null = null;
let loading: Promise<void> | null = null;

/** Fetches the add-on's code once; settles when it is there (or failed, to be asked again later). */
export function loadSerializer(): Promise<void> {
  loading ??= import("@xterm/addon-serialize").then(
    (loaded) => {
      addonModule = loaded;
    },
    (err: unknown) => {
      loading = null;
      console.error("[tavro] the serialize add-on failed to load:", err);
    },
  );
  return loading;
}

/** The add-on loaded into `term`, or null while its code is not there. */
export function serializerOf(term: Terminal, loaded: SerializeAddon | null): SerializeAddon | null {
  if (loaded !== null || addonModule === null) return loaded;
  const addon = new addonModule.SerializeAddon();
  term.loadAddon(addon);
  return addon;
}
