// Theme files: "<id>.tavro-theme" in the "themes" folder of the app's configuration folder,
// holding the theme as JSON indented by two spaces. They are always on the local machine,
// whatever workspace environment the window uses.
import { nativeThemeFileSystem } from "./native-theme-files";
import type { ThemeFileSystem } from "./theme-file-system";
import type { Theme } from "./types";
import { isValidThemeId } from "./validate";

export const THEME_FILE_EXTENSION = ".tavro-theme";
export const THEMES_FOLDER = "themes";

export type { FileReadResult, ThemeFileSystem } from "./theme-file-system";

/** The file name of a theme. Only valid theme ids name files, so an id can never leave the folder. */
export function themeFileName(id: string): string {
  if (!isValidThemeId(id)) throw new Error(`invalid theme id: ${JSON.stringify(id)}`);
  return `${id}${THEME_FILE_EXTENSION}`;
}

/** Whether a saved file is a theme file, by its name's ending in any letter case. */
export function isThemeFilePath(path: string): boolean {
  return path.toLowerCase().endsWith(THEME_FILE_EXTENSION);
}

/** The file text of a theme, fields in a fixed reading order. */
export function serializeTheme(theme: Theme): string {
  const ordered: Record<string, unknown> = { id: theme.id, name: theme.name };
  if (theme.description !== undefined) ordered.description = theme.description;
  if (theme.author !== undefined) ordered.author = theme.author;
  if (theme.editorTheme !== undefined) ordered.editorTheme = theme.editorTheme;
  ordered.variants = theme.variants;
  return JSON.stringify(ordered, null, 2);
}

export async function themesFolder(fs: ThemeFileSystem = nativeThemeFileSystem): Promise<string> {
  return fs.join([await fs.appConfigDir(), THEMES_FOLDER]);
}

export async function themeFilePath(id: string, fs: ThemeFileSystem = nativeThemeFileSystem): Promise<string> {
  const name = themeFileName(id);
  return fs.join([await themesFolder(fs), name]);
}

/** Writes the theme's file, creating the folder on first use; returns the file's path. */
export async function writeThemeFile(theme: Theme, fs: ThemeFileSystem = nativeThemeFileSystem): Promise<string> {
  const path = await themeFilePath(theme.id, fs);
  const folder = await themesFolder(fs);
  try {
    await fs.stat(folder);
  } catch {
    await fs.createDir(folder);
  }
  await fs.writeFile(path, serializeTheme(theme), "theme");
  return path;
}

/** Moves a theme's file to the trash; a missing file or any other failure is ignored. */
export async function deleteThemeFile(id: string, fs: ThemeFileSystem = nativeThemeFileSystem): Promise<void> {
  try {
    await fs.remove(await themeFilePath(id, fs));
  } catch {
    // The list entry is what counts; the file may never have existed.
  }
}
