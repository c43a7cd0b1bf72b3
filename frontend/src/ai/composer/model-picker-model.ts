// What the API model picker lists: the tab, the provider rail and the search applied to the
// catalogue and the custom endpoints, and which models can be used with the keys at hand.
import { AI_PROVIDERS, isCompatModelId, type ModelEntry, type ProviderId, providerRequiresKey } from "../../models/catalog";

export type PickerTab = "all" | "favorites" | "recent";
export type ProviderFilter = "all" | ProviderId;

export type Keys = Readonly<Record<string, string | null | undefined>>;

/** The provider has a key, or works without one. */
export function providerConfigured(provider: ProviderId, keys: Keys): boolean {
  return !providerRequiresKey(provider) || Boolean(keys[provider]);
}

/** A custom endpoint's model, or a catalogue model whose provider is configured. */
export function modelUsable(entry: ModelEntry, keys: Keys): boolean {
  return isCompatModelId(entry.id) || providerConfigured(entry.provider, keys);
}

export interface RailEntry {
  id: ProviderId;
  label: string;
  configured: boolean;
}

/**
 * The rail after "All providers": the configured providers, then the others; the compatible
 * provider only as the home of the custom endpoints, when there are any.
 */
export function railProviders(keys: Keys, hasEndpoints: boolean): RailEntry[] {
  const rows = AI_PROVIDERS.filter((p) => p.id !== "openai-compatible").map((p) => ({
    id: p.id,
    label: p.label,
    configured: providerConfigured(p.id, keys),
  }));
  const compat = AI_PROVIDERS.find((p) => p.id === "openai-compatible")!;
  return [
    ...rows.filter((r) => r.configured),
    ...rows.filter((r) => !r.configured),
    ...(hasEndpoints ? [{ id: compat.id, label: compat.label, configured: true }] : []),
  ];
}

/** Label, hint or description hold the query, or the provider id or one of the tags does. */
export function matchesQuery(entry: ModelEntry, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  return (
    [entry.label, entry.hint, entry.description].some((text) => text.toLowerCase().includes(q)) ||
    entry.provider.includes(q) ||
    entry.tags.some((tag) => tag.includes(q))
  );
}

/** The models of a tab before the rail and the search: favourites in list order, recent ones in theirs. */
export function tabModels(models: readonly ModelEntry[], tab: PickerTab, favorites: readonly string[], recent: readonly string[]): ModelEntry[] {
  if (tab === "favorites") return models.filter((m) => favorites.includes(m.id));
  if (tab === "recent") return recent.flatMap((id) => models.filter((m) => m.id === id));
  return [...models];
}

/** What the list shows: the tab's models of the chosen provider that match the search. */
export function pickerModels(
  models: readonly ModelEntry[],
  { tab, provider, query, favorites, recent }: { tab: PickerTab; provider: ProviderFilter; query: string; favorites: readonly string[]; recent: readonly string[] },
): ModelEntry[] {
  return tabModels(models, tab, favorites, recent).filter((m) => {
    if (provider === "openai-compatible" && !isCompatModelId(m.id)) return false;
    if (provider !== "all" && m.provider !== provider) return false;
    return matchesQuery(m, query);
  });
}

export type EmptyText = "noFavorites" | "noRecent" | "noMatch";

/** Why the list is empty: nothing starred, nothing used yet, or nothing matching. */
export function emptyTextOf(tab: PickerTab, tabSize: number): EmptyText {
  if (tab === "favorites" && tabSize === 0) return "noFavorites";
  if (tab === "recent" && tabSize === 0) return "noRecent";
  return "noMatch";
}
