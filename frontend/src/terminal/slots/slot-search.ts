// A slot's find: the search add-on's code (about 30 KB) loads on the first search, not with the
// page. Calls made while it loads run, in order, once it is there.
import type { SearchAddon } from "@xterm/addon-search";
import type { Terminal } from "@xterm/xterm";
import { loadOnce } from "../../lib/load-once";
import type { TerminalSearch } from "../terminal-search";

const searchModule = loadOnce(() => import("@xterm/addon-search"));

/** A slot's find; `dispose` is called with its emulator's, so an add-on arriving later is not loaded into it. */
export type SlotSearch = TerminalSearch & { dispose(): void };

/** The find of `term`: answers false (no match yet) for a search asked before the add-on is in. */
export function lazySearch(term: Terminal): SlotSearch {
  let addon: SearchAddon | null = null;
  let waiting: ((addon: SearchAddon) => void)[] = [];
  let disposed = false;
  const withAddon = (call: (addon: SearchAddon) => boolean): boolean => {
    if (addon) return call(addon);
    if (disposed) return false;
    waiting.push(call);
    if (waiting.length === 1) {
      searchModule.load().then(
        ({ SearchAddon: Addon }) => {
          if (disposed) return;
          addon = new Addon();
          term.loadAddon(addon);
          const calls = waiting;
          waiting = [];
          for (const run of calls) run(addon);
        },
        (err: unknown) => {
          waiting = [];
          console.error("[tavro] terminal search unavailable:", err);
        },
      );
    }
    return false;
  };
  return {
    findNext: (text, options) => withAddon((a) => a.findNext(text, options)),
    findPrevious: (text, options) => withAddon((a) => a.findPrevious(text, options)),
    // Nothing was found before the add-on came: nothing to clear.
    clearDecorations: () => {
      if (addon) addon.clearDecorations();
      else if (waiting.length > 0) withAddon((a) => (a.clearDecorations(), false));
    },
    dispose: () => {
      disposed = true;
      waiting = [];
    },
  };
}
