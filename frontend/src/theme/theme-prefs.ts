// The two theme choices in the preference store. The theme context reads and follows them
// directly rather than through the in-memory store, so it also runs where nobody started it.
import { loadPrefs, subscribePrefs, writePref } from "../lib/prefs";
import type { ThemeMode } from "./types";

export type ThemePrefKey = "theme" | "themeId";

export async function loadThemePrefs(): Promise<{ theme: unknown; themeId: unknown }> {
  const prefs = await loadPrefs();
  return { theme: prefs.theme, themeId: prefs.themeId };
}

/** Calls back for changes of the two keys made in any window; resolves with the unsubscribe. */
export function subscribeThemePrefs(callback: (key: ThemePrefKey, value: unknown) => void): Promise<() => void> {
  return subscribePrefs((key, value) => {
    if (key === "theme" || key === "themeId") callback(key, value);
  });
}

export function writeThemePref(key: "theme", value: ThemeMode): Promise<void>;
export function writeThemePref(key: "themeId", value: string): Promise<void>;
export function writeThemePref(key: ThemePrefKey, value: string): Promise<void> {
  return key === "theme" ? writePref("theme", value as ThemeMode) : writePref("themeId", value);
}
