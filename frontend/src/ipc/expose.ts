import { Channel } from "./channel";
import { emit, emitTo, listen, once } from "./event";
import { invoke } from "./invoke";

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
}
