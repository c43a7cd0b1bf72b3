// Which theme and which variant a page paints.
import { DEFAULT_THEME_ID, findBuiltinTheme, listBuiltinThemes } from "./builtin-themes";
import type { ResolvedMode, Theme, ThemeMode, ThemeVariant } from "./types";

export function resolveMode(mode: ThemeMode, systemDark: boolean): ResolvedMode {
  if (mode === "system") return systemDark ? "dark" : "light";
  return mode;
}

/**
 * The theme for an id: a custom theme first (so it hides a built-in of the same id), then the
 * built-in, then Tavro Flame for anything unknown.
 */
export function findTheme(id: string, customThemes: readonly Theme[]): Theme | undefined {
  return (
    customThemes.find((theme) => theme.id === id) ??
    findBuiltinTheme(id) ??
    findBuiltinTheme(DEFAULT_THEME_ID) ??
    listBuiltinThemes()[0]
  );
}

/** The variant for the mode, else the dark one, else the light one. */
export function pickVariant(theme: Theme, mode: ResolvedMode): ThemeVariant | undefined {
  return theme.variants[mode] ?? theme.variants.dark ?? theme.variants.light;
}

/** Every theme as the lists show them: built-in first, then custom in store order. */
export function listAllThemes(customThemes: readonly Theme[]): Theme[] {
  return [...listBuiltinThemes(), ...customThemes];
}
