// Doors for browser automation and the developer console, set up by the entry pages. They grant
// nothing new: every function here ends in calls any script of this origin could already make
// (it can post to /ipc itself), and other frames cannot reach this window's properties.
import { Channel, emit, emitTo, invoke, listen, once } from "./ipc";
import { loadPrefs, prefSetters, prefsStore, subscribePrefs, writePref } from "./lib/prefs";

declare global {
  interface Window {
    /** The page's IPC functions: the same door the views use. */
    readonly __TAVRO_IPC__?: Readonly<{
      invoke: typeof invoke;
      listen: typeof listen;
      once: typeof once;
      emit: typeof emit;
      emitTo: typeof emitTo;
      Channel: typeof Channel;
    }>;
    /** The page's preference store. */
    readonly __TAVRO_PREFS__?: Readonly<{
      store: typeof prefsStore;
      setters: typeof prefSetters;
      loadPrefs: typeof loadPrefs;
      writePref: typeof writePref;
      subscribePrefs: typeof subscribePrefs;
    }>;
  }
}

/** Sets a frozen, read-only property of the window once. */
export function exposeOnWindow(name: string, value: object): void {
  if (Object.hasOwn(window, name)) return;
  Object.defineProperty(window, name, { value: Object.freeze(value), writable: false, enumerable: false, configurable: false });
}

export function exposeIpc(): void {
  exposeOnWindow("__TAVRO_IPC__", { invoke, listen, once, emit, emitTo, Channel });
}

export function exposePrefs(): void {
  exposeOnWindow("__TAVRO_PREFS__", { store: prefsStore, setters: prefSetters, loadPrefs, writePref, subscribePrefs });
}
