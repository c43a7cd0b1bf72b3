// What the settings window does with custom themes: import theme files and remove a theme.
import { DEFAULT_THEME_ID } from "./builtin-themes";
import { removeCustomTheme, saveCustomTheme } from "./custom-themes";
import { nativeThemeFileSystem } from "./native-theme-files";
import { deleteThemeFile, type ThemeFileSystem } from "./theme-files";
import type { Theme } from "./types";
import { parseThemeText } from "./validate";

/** A file to import: a File from a picker or a drop satisfies this. */
export interface ThemeSourceFile {
  name: string;
  text(): Promise<string>;
}

export interface ImportOptions {
  /** Chooses an imported theme. */
  setThemeId: (id: string) => void;
  /** Shown after the file name when reading fails without a message. */
  readErrorText: string;
  save?: (theme: Theme) => Promise<void>;
}

/**
 * Imports files in order; the first one that cannot be read, is not a valid theme or cannot be
 * stored ends the import with "{file name}: {error}" (themes imported before it stay). Null when all went in.
 */
export async function importThemeFiles(files: Iterable<ThemeSourceFile>, options: ImportOptions): Promise<string | null> {
  const save = options.save ?? saveCustomTheme;
  for (const file of files) {
    try {
      const parsed = parseThemeText(await file.text());
      if (!parsed.ok) return `${file.name}: ${parsed.error}`;
      await save(parsed.theme);
      options.setThemeId(parsed.theme.id);
    } catch (err) {
      const message = err instanceof Error ? err.message : typeof err === "string" ? err : "";
      return `${file.name}: ${message || options.readErrorText}`;
    }
  }
  return null;
}

export interface RemoveOptions {
  /** The chosen theme id. */
  themeId: string;
  setThemeId: (id: string) => void;
  fs?: ThemeFileSystem;
  remove?: (id: string) => Promise<void>;
}

/** Removes a custom theme and its file; the chosen theme falls back to Tavro Flame first. */
export async function removeCustomThemeAndFile(id: string, options: RemoveOptions): Promise<void> {
  if (options.themeId === id) options.setThemeId(DEFAULT_THEME_ID);
  await (options.remove ?? removeCustomTheme)(id);
  await deleteThemeFile(id, options.fs ?? nativeThemeFileSystem);
}
