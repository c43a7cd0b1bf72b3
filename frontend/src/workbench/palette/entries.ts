// The palette's command entries, built from the registered actions each time the palette opens
// (and again while it is open, when actions or the window's state change).
import { type Action, PALETTE_GROUPS, type PaletteSpec } from "../../actions";
import type { PaletteEntry } from "./model";

/** The built order of known entries; a registered entry it does not name comes after, in registration order. */
export const PALETTE_ORDER: readonly string[] = [
  "settings.open",
  "theme.pick",
  "shortcuts.open",
  "spaces.overview",
  "spaces.new",
  "spaces.switch.",
  "tab.new",
  "tab.newBlock",
  "tab.newPrivate",
  "tab.newEditor",
  "tab.newPreview",
  "tab.close",
  "tabs.switch.",
  "pane.splitRight",
  "pane.splitDown",
  "terminal.clear",
  "git.graph",
  "git.source",
  "search.content",
  "history.open",
  "search.focus",
  "explorer.search",
  "sidebar.toggle",
  "ai.toggle",
  "ai.askSelection",
];

function orderOf(id: string): number {
  const exact = PALETTE_ORDER.indexOf(id);
  if (exact >= 0) return exact;
  const prefix = PALETTE_ORDER.findIndex((p) => p.endsWith(".") && id.startsWith(p));
  return prefix >= 0 ? prefix : PALETTE_ORDER.length;
}

export interface EntryText {
  /** A translation key or a ready text, in the current language. */
  text: (value: PaletteSpec["title"]) => string;
  /** The label of an action's first binding, or null. */
  shortcut: (actionId: string) => string | null;
}

/** Entries of the registered actions the palette lists, plus the palette's own, in built order. */
export function buildEntries(actions: readonly Action[], own: readonly PaletteEntry[], texts: EntryText): PaletteEntry[] {
  const fromActions: PaletteEntry[] = [];
  for (const a of actions) {
    const spec = a.palette;
    if (!spec) continue;
    const reason = spec.disabledReason?.() ?? null;
    const shortcutId = spec.shortcutId === undefined ? a.id : spec.shortcutId;
    fromActions.push({
      id: a.id,
      title: texts.text(spec.title),
      group: spec.group,
      keywords: spec.keywords,
      ...(spec.icon ? { icon: spec.icon } : {}),
      shortcut: shortcutId === null ? null : texts.shortcut(shortcutId),
      ...(spec.trailing !== undefined ? { trailing: spec.trailing } : {}),
      disabledReason: reason === null ? null : texts.text(reason),
      run: () => a.run(),
    });
  }
  const all = [...fromActions, ...own];
  const registered = new Map(all.map((e, i) => [e, i]));
  return all.sort(
    (x, y) =>
      PALETTE_GROUPS.indexOf(x.group) - PALETTE_GROUPS.indexOf(y.group) ||
      orderOf(x.id) - orderOf(y.id) ||
      (registered.get(x) ?? 0) - (registered.get(y) ?? 0),
  );
}
