// Finding text in a terminal's emulator, with the match decorations.
import type { SearchAddon } from "@xterm/addon-search";

/** What a terminal's find needs of the search add-on. */
export type TerminalSearch = Pick<SearchAddon, "findNext" | "findPrevious" | "clearDecorations">;

export const SEARCH_DECORATIONS = {
  matchBackground: "#515c6a",
  activeMatchBackground: "#d18616",
  matchOverviewRuler: "#d18616",
  activeMatchColorOverviewRuler: "#d18616",
} as const;

/** Finds the next (or previous) match of `text`, incremental, with decorations; empty text clears. */
export function searchTerminal(search: TerminalSearch, text: string, direction: "next" | "previous", incremental = false): boolean {
  if (text === "") {
    search.clearDecorations();
    return false;
  }
  const options = { incremental, decorations: SEARCH_DECORATIONS };
  return direction === "next" ? search.findNext(text, options) : search.findPrevious(text, options);
}
