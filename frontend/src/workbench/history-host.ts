// The palette's command history (">"): the shared shell history, typed into the active terminal.
import { useEffect } from "react";
import { typeIntoLeaf } from "../terminal";
import { list } from "../terminal/history";
import { activeTerminalLeaf } from "./frame/change-dir";
import { registerPaletteSearch } from "./palette/palette-store";
import { historySource, type SearchSource } from "./palette/search";
import { terminalHandles } from "./model/handles";
import { workbenchTabs, type WorkbenchStore } from "./model/store";

const PALETTE_HISTORY_LIMIT = 60;

/**
 * Commands matching the term; choosing one puts it (no Enter) at the active pane's prompt, in
 * place of what a block pane's bar holds, and focuses the pane.
 */
export function commandHistorySource(tabs: () => WorkbenchStore = workbenchTabs): SearchSource<string> {
  return historySource({
    insert: () => {
      const leaf = activeTerminalLeaf(tabs());
      if (leaf === null) return null;
      return (text) => {
        if (typeIntoLeaf(leaf, text, { replace: true })) terminalHandles.get(leaf)?.focus();
      };
    },
    commands: (term) => list(term, PALETTE_HISTORY_LIMIT),
  });
}

export function useHistoryPalette(): void {
  useEffect(() => registerPaletteSearch(commandHistorySource()), []);
}
