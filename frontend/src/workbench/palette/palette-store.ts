// Whether the palette is open and in which mode it opened; the searches the window can offer it.
import { useStore } from "zustand";
import { createStore } from "zustand/vanilla";
import type { SearchSource } from "./search";

export type OpenMode = "commands" | "content";

interface PaletteState {
  open: boolean;
  /** Bumped on every opening, so a repeated request starts afresh. */
  session: number;
  mode: OpenMode;
  /** The searches of "#" and ">", present once their features are built. */
  content: SearchSource<never> | null;
  history: SearchSource<never> | null;
  /** Opens the AI dock and sends a text; present while an AI composer is available. */
  ask: ((text: string) => void) | null;
}

export const paletteStore = createStore<PaletteState>()(() => ({
  open: false,
  session: 0,
  mode: "commands",
  content: null,
  history: null,
  ask: null,
}));

export function usePalette<T>(selector: (s: PaletteState) => T): T {
  return useStore(paletteStore, selector);
}

export function openPalette(mode: OpenMode = "commands"): void {
  paletteStore.setState((s) => ({ open: true, mode, session: s.session + 1 }));
}

export function closePalette(): void {
  paletteStore.setState({ open: false });
}

/** Offers a search to the palette; the returned function takes it back. */
export function registerPaletteSearch<Hit>(source: SearchSource<Hit>): () => void {
  const key = source.mode;
  const stored = source as unknown as SearchSource<never>;
  paletteStore.setState({ [key]: stored } as Partial<PaletteState>);
  return () => {
    if (paletteStore.getState()[key] === stored) paletteStore.setState({ [key]: null } as Partial<PaletteState>);
  };
}

/** Lets the palette pass a typed text to the AI agent; the returned function takes it back. */
export function registerPaletteAsk(ask: (text: string) => void): () => void {
  paletteStore.setState({ ask });
  return () => {
    if (paletteStore.getState().ask === ask) paletteStore.setState({ ask: null });
  };
}
