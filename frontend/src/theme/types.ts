// Shape of a theme: the same for built-in themes, stored custom themes and theme files.

export type ThemeMode = "system" | "light" | "dark";
export type ResolvedMode = "light" | "dark";

/** The UI colour slots, each written to `--` + the slot name in kebab case. */
export const COLOR_SLOTS = [
  "background",
  "foreground",
  "card",
  "cardForeground",
  "popover",
  "popoverForeground",
  "primary",
  "primaryForeground",
  "secondary",
  "secondaryForeground",
  "muted",
  "mutedForeground",
  "accent",
  "accentForeground",
  "destructive",
  "border",
  "input",
  "ring",
  "sidebar",
  "sidebarForeground",
  "sidebarPrimary",
  "sidebarPrimaryForeground",
  "sidebarAccent",
  "sidebarAccentForeground",
  "sidebarBorder",
  "sidebarRing",
  "radius",
] as const;

export type ColorSlot = (typeof COLOR_SLOTS)[number];
export type ThemeColors = Partial<Record<ColorSlot, string>>;

/** Terminal colour fields other than the ANSI list, in validation order. */
export const TERMINAL_FIELDS = ["background", "foreground", "cursor", "cursorAccent", "selection"] as const;
export type TerminalField = (typeof TERMINAL_FIELDS)[number];

export type TerminalColors = Partial<Record<TerminalField, string>> & {
  /** Exactly 16 colours: black ... white, then the bright variants. */
  ansi?: string[];
};

export interface ThemeVariant {
  colors?: ThemeColors;
  terminal?: TerminalColors;
}

export interface Theme {
  id: string;
  name: string;
  description?: string;
  author?: string;
  /** Editor-theme id per mode, used while the `editorTheme` preference is "auto". */
  editorTheme?: { light?: string; dark?: string };
  variants: { light?: ThemeVariant; dark?: ThemeVariant };
}

export function isThemeMode(value: unknown): value is ThemeMode {
  return value === "system" || value === "light" || value === "dark";
}
