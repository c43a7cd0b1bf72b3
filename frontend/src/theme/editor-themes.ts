// Syntax themes of the code editor and how the "auto" choice follows the app theme.
import { findTheme } from "./resolve";
import type { ResolvedMode, Theme } from "./types";

export interface EditorThemeInfo {
  id: string;
  mode: ResolvedMode;
  label: string;
}

/** Every editor theme, in the order the settings window lists them. */
export const EDITOR_THEMES: readonly EditorThemeInfo[] = [
  { id: "kanagawa", mode: "dark", label: "Kanagawa Wave" },
  { id: "kanagawa-lotus", mode: "light", label: "Kanagawa Lotus" },
  { id: "kanagawa-dragon", mode: "dark", label: "Kanagawa Dragon" },
  { id: "tokyo-night", mode: "dark", label: "Tokyo Night" },
  { id: "catppuccin-mocha", mode: "dark", label: "Catppuccin Mocha" },
  { id: "catppuccin-latte", mode: "light", label: "Catppuccin Latte" },
  { id: "rose-pine", mode: "dark", label: "Rosé Pine" },
  { id: "rose-pine-dawn", mode: "light", label: "Rosé Pine Dawn" },
  { id: "everforest", mode: "dark", label: "Everforest Dark" },
  { id: "everforest-light", mode: "light", label: "Everforest Light" },
  { id: "dracula", mode: "dark", label: "Dracula" },
  { id: "solarized-dark", mode: "dark", label: "Solarized Dark" },
  { id: "solarized-light", mode: "light", label: "Solarized Light" },
  { id: "nord", mode: "dark", label: "Nord" },
  { id: "gruvbox-dark", mode: "dark", label: "Gruvbox Dark" },
  { id: "atomone", mode: "dark", label: "Atom One" },
  { id: "aura", mode: "dark", label: "Aura" },
  { id: "copilot", mode: "dark", label: "Copilot" },
  { id: "github-dark", mode: "dark", label: "GitHub Dark" },
  { id: "github-light", mode: "light", label: "GitHub Light" },
  { id: "xcode-dark", mode: "dark", label: "Xcode Dark" },
  { id: "xcode-light", mode: "light", label: "Xcode Light" },
];

export const EDITOR_THEME_IDS: readonly string[] = EDITOR_THEMES.map((t) => t.id);

export function isEditorThemeId(value: unknown): value is string {
  return typeof value === "string" && EDITOR_THEME_IDS.includes(value);
}

/**
 * The editor theme to use. A preview never reaches here: callers pass the chosen id, so the
 * editor does not flicker while the palette previews themes.
 */
export function resolveEditorTheme(
  preference: string,
  themeId: string,
  customThemes: readonly Theme[],
  resolvedMode: ResolvedMode,
): string {
  if (preference !== "auto") return preference;
  const entries = findTheme(themeId, customThemes)?.editorTheme;
  const picked = entries?.[resolvedMode] ?? entries?.dark ?? entries?.light;
  if (isEditorThemeId(picked)) return picked;
  return resolvedMode === "light" ? "github-light" : "atomone";
}
