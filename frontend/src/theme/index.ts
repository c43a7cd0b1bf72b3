// Themes: the built-in catalogue, custom themes, and the context that paints the page.
export { ANSI_PROPERTIES, applyModeClass, applyTheme, MANAGED_PROPERTIES, slotProperty, TERMINAL_COLOR_PROPERTIES } from "./apply";
export { DEFAULT_THEME_ID, findBuiltinTheme, listBuiltinThemes } from "./builtin-themes";
export {
  importThemeFiles,
  removeCustomThemeAndFile,
  type ImportOptions,
  type RemoveOptions,
  type ThemeSourceFile,
} from "./custom-theme-actions";
export * from "./custom-themes";
export { EDITOR_THEME_IDS, EDITOR_THEMES, isEditorThemeId, resolveEditorTheme, type EditorThemeInfo } from "./editor-themes";
export { findTheme, listAllThemes, pickVariant, resolveMode } from "./resolve";
export { THEME_ID_SHADOW_KEY, THEME_MODE_SHADOW_KEY } from "./shadow";
export {
  createThemeTemplate,
  requestThemeEdit,
  THEME_EDIT_EVENT,
  useThemeFileBridge,
  type OpenTab,
  type ThemeEditRequest,
  type ThemeFileBridgeOptions,
} from "./theme-file-bridge";
export {
  deleteThemeFile,
  isThemeFilePath,
  serializeTheme,
  THEME_FILE_EXTENSION,
  themeFilePath,
  writeThemeFile,
  type FileReadResult,
  type ThemeFileSystem,
} from "./theme-files";
export { ThemeProvider, useTheme, type ThemeContextValue, type ThemeProviderProps } from "./theme-provider";
export { ThemedToaster } from "./toaster";
export {
  COLOR_SLOTS,
  isThemeMode,
  type ColorSlot,
  type ResolvedMode,
  type TerminalColors,
  type Theme,
  type ThemeColors,
  type ThemeMode,
  type ThemeVariant,
} from "./types";
export { isValidThemeId, parseThemeText, validateTheme, type ValidationResult } from "./validate";
