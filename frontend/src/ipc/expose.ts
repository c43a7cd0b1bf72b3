import { Channel } from "./channel";
import { pageLabel } from "./connection";
import { emit, emitTo, listen, once } from "./event";
import { invoke } from "./invoke";
import { exposePrefs } from "../lib/prefs/expose";

declare global {
  interface Window {
    /** The page's IPC functions for browser automation and the developer console. */
    readonly __TAVRO_IPC__?: Readonly<{
      invoke: typeof invoke;
      listen: typeof listen;
      once: typeof once;
      emit: typeof emit;
      emitTo: typeof emitTo;
      Channel: typeof Channel;
    }>;
  }
}

// Gives end-to-end tests the same door the views use. It grants nothing new: any script of this
// origin can already post to /ipc, and other frames cannot reach this window's properties.
export function exposeIpc(): void {
  if (window.__TAVRO_IPC__) return;
  Object.defineProperty(window, "__TAVRO_IPC__", {
    value: Object.freeze({ invoke, listen, once, emit, emitTo, Channel }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
  exposePrefs();
  // The terminal view's mount hook, loaded apart so the settings page does not carry the emulator.
  if (pageLabel(location.pathname) === "main") void import("../terminal/expose").then((m) => m.exposeTerminal());
}
