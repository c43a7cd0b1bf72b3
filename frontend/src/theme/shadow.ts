// Local-storage copies of the theme choices, so a page paints the right theme before its
// preferences have loaded. Storage failures give the defaults and are otherwise ignored.
import { isThemeMode, type ThemeMode } from "./types";

export const THEME_MODE_SHADOW_KEY = "tavro-ui-theme-shadow";
export const THEME_ID_SHADOW_KEY = "tavro-ui-theme-id-shadow";

function read(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // A refused write only costs the next start its head start.
  }
}

export function readModeShadow(): ThemeMode | null {
  const value = read(THEME_MODE_SHADOW_KEY);
  return isThemeMode(value) ? value : null;
}

export function readThemeIdShadow(): string | null {
  return read(THEME_ID_SHADOW_KEY);
}

export function writeModeShadow(mode: ThemeMode): void {
  write(THEME_MODE_SHADOW_KEY, mode);
}

export function writeThemeIdShadow(id: string): void {
  write(THEME_ID_SHADOW_KEY, id);
}
