// The palette's modes and its ranking: plain functions over plain entries, so the view only
// draws what these decide (cmdk's own filtering and sorting stay off).
import type { IconSvgElement } from "@hugeicons/react";
import { PALETTE_GROUPS, type PaletteGroup } from "../../actions";
import { bestScore } from "./fuzzy";
import type { Mru } from "./mru";

/** One command of the list, ready to show. */
export interface PaletteEntry {
  id: string;
  title: string;
  group: PaletteGroup;
  keywords: readonly string[];
  icon?: IconSvgElement;
  /** The label of the binding shown at the right. */
  shortcut?: string | null;
  trailing?: string;
  /** Why it cannot be chosen now; shown at the right. */
  disabledReason?: string | null;
  /** What choosing it does (after the palette has closed), unless it stays in the palette. */
  run: () => void;
  /** Choosing it changes the palette instead: the themes page, or a mode's sigil in the input. */
  stay?: { page: "themes" } | { input: string };
}

export type PaletteMode = "commands" | "content" | "history" | "help";

export const MODE_SIGILS: Readonly<Record<Exclude<PaletteMode, "commands">, string>> = {
  history: ">",
  content: "#",
  help: "?",
};

/** The mode and the term of an input; modes without a search behind them read as commands. */
export function parseInput(input: string, available: ReadonlySet<PaletteMode>): { mode: PaletteMode; term: string } {
  for (const mode of ["history", "content", "help"] as const) {
    if (available.has(mode) && input.startsWith(MODE_SIGILS[mode])) return { mode, term: input.slice(1).trim() };
  }
  return { mode: "commands", term: input.trim() };
}

export interface EntryGroup<T> {
  group: PaletteGroup;
  entries: T[];
}

function lastUse(mru: Mru, id: string): number {
  return mru[id] ?? 0;
}

/**
 * Commands mode. Without a term: most recently used first, never-used ones after them in their
 * built order. With a term: entries matching their title, group or a keyword, best score first,
 * ties by last use. Either way shown by group, in the groups' order, empty groups left out.
 */
export function rankCommands(entries: readonly PaletteEntry[], term: string, mru: Mru): Array<EntryGroup<PaletteEntry>> {
  let ordered: PaletteEntry[];
  if (term === "") {
    // Array sort is stable: equal keys keep the built order.
    ordered = [...entries].sort((a, b) => lastUse(mru, b.id) - lastUse(mru, a.id));
  } else {
    const scored: Array<{ e: PaletteEntry; score: number }> = [];
    for (const e of entries) {
      const score = bestScore(term, [e.title, e.group, ...e.keywords]);
      if (score !== null) scored.push({ e, score });
    }
    scored.sort((a, b) => b.score - a.score || lastUse(mru, b.e.id) - lastUse(mru, a.e.id));
    ordered = scored.map((s) => s.e);
  }
  return groupEntries(ordered);
}

export function groupEntries<T extends { group: PaletteGroup }>(ordered: readonly T[]): Array<EntryGroup<T>> {
  const out: Array<EntryGroup<T>> = [];
  for (const group of PALETTE_GROUPS) {
    const own = ordered.filter((e) => e.group === group);
    if (own.length > 0) out.push({ group, entries: own });
  }
  return out;
}

export interface ThemeChoice {
  id: string;
  name: string;
}

/** The themes page: every theme without a term; with one, the matching ones by score. */
export function rankThemes<T extends ThemeChoice>(themes: readonly T[], term: string): T[] {
  if (term === "") return [...themes];
  const scored: Array<{ t: T; score: number }> = [];
  for (const t of themes) {
    const score = bestScore(term, [t.name, t.id]);
    if (score !== null) scored.push({ t, score });
  }
  return scored.sort((a, b) => b.score - a.score).map((s) => s.t);
}

/** The help mode's entries: the sigils of the modes this palette can search. */
export function helpEntries(available: ReadonlySet<PaletteMode>): Array<{ mode: "history" | "content"; sigil: string }> {
  return (["history", "content"] as const).filter((m) => available.has(m)).map((mode) => ({ mode, sigil: MODE_SIGILS[mode] }));
}
