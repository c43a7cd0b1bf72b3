import { loadPrefs, prefSetters, prefsStore, subscribePrefs, writePref } from "./index";

declare global {
  interface Window {
    /** The page's preference store for browser automation and the developer console. */
    readonly __TAVRO_PREFS__?: Readonly<{
      store: typeof prefsStore;
      setters: typeof prefSetters;
      loadPrefs: typeof loadPrefs;
      writePref: typeof writePref;
      subscribePrefs: typeof subscribePrefs;
    }>;
  }
}

// Like the IPC hook, this grants nothing new: every function here ends in calls any script of
// this origin could already make.
export function exposePrefs(): void {
  if (window.__TAVRO_PREFS__) return;
  Object.defineProperty(window, "__TAVRO_PREFS__", {
    value: Object.freeze({ store: prefsStore, setters: prefSetters, loadPrefs, writePref, subscribePrefs }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
}
