// The theme context of a page: mode and theme choice, the custom list, and painting the document
// root whenever any of them changes.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useState,
  type ReactNode,
} from "react";
import { WallpaperLayer } from "../appearance";
import { applyModeClass, applyTheme } from "./apply";
import { syncWindowBackground } from "./window-background";
import { DEFAULT_THEME_ID } from "./builtin-themes";
import { loadCustomThemes, onCustomThemesChanged } from "./custom-themes";
import { findTheme, resolveMode } from "./resolve";
import { readModeShadow, readThemeIdShadow, writeModeShadow, writeThemeIdShadow } from "./shadow";
import { loadThemePrefs, subscribeThemePrefs, writeThemePref, type ThemePrefKey } from "./theme-prefs";
import { isThemeMode, type ResolvedMode, type Theme, type ThemeMode } from "./types";

export interface ThemeContextValue {
  /** The stored mode. */
  mode: ThemeMode;
  resolvedMode: ResolvedMode;
  /** The chosen theme id (a preview does not change it). */
  themeId: string;
  customThemes: Theme[];
  setMode: (mode: ThemeMode) => void;
  setThemeId: (id: string) => void;
  /** Paints another theme without storing anything; null ends the preview. */
  previewThemeId: (id: string | null) => void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

const DARK_QUERY = "(prefers-color-scheme: dark)";

function darkQuery(): MediaQueryList | null {
  try {
    return typeof window.matchMedia === "function" ? window.matchMedia(DARK_QUERY) : null;
  } catch {
    return null;
  }
}

function useSystemDark(): boolean {
  const [dark, setDark] = useState(() => darkQuery()?.matches ?? false);
  useEffect(() => {
    const query = darkQuery();
    if (!query) return;
    const update = () => setDark(query.matches);
    update();
    query.addEventListener("change", update);
    return () => query.removeEventListener("change", update);
  }, []);
  return dark;
}

export interface ThemeProviderProps {
  children?: ReactNode;
  /** The mode used until the preferences load when the shadow holds none. */
  defaultMode?: ThemeMode;
  /** Also mounts the wallpaper layer beside the children (main window only). */
  backgroundSurface?: boolean;
}

export function ThemeProvider({ children, defaultMode = "system", backgroundSurface = true }: ThemeProviderProps) {
  const [mode, setModeState] = useState<ThemeMode>(() => readModeShadow() ?? defaultMode);
  const [themeId, setThemeIdState] = useState<string>(() => readThemeIdShadow() ?? DEFAULT_THEME_ID);
  const [previewId, setPreviewId] = useState<string | null>(null);
  const [customThemes, setCustomThemes] = useState<Theme[]>([]);
  const systemDark = useSystemDark();

  const resolvedMode = resolveMode(mode, systemDark);
  const effectiveId = previewId ?? themeId;

  // Layout effects: the root is painted before the browser shows the frame.
  useLayoutEffect(() => {
    applyModeClass(document.documentElement, resolvedMode);
  }, [resolvedMode]);

  useLayoutEffect(() => {
    applyTheme(document.documentElement, findTheme(effectiveId, customThemes), resolvedMode);
    syncWindowBackground(document.documentElement);
  }, [effectiveId, resolvedMode, customThemes]);

  const learnMode = useCallback((value: unknown) => {
    if (!isThemeMode(value)) return;
    setModeState(value);
    writeModeShadow(value);
  }, []);

  const learnThemeId = useCallback((value: unknown) => {
    if (typeof value !== "string") return;
    setThemeIdState(value);
    writeThemeIdShadow(value);
  }, []);

  // Preferences: the stored choices, then every change made in any window.
  useEffect(() => {
    let live = true;
    let unsubscribe: (() => void) | null = null;
    // A change that arrives while the load is under way is newer than what the load read.
    const changed = new Set<ThemePrefKey>();
    const onChange = (key: ThemePrefKey, value: unknown) => {
      if (!live) return;
      changed.add(key);
      if (key === "theme") learnMode(value);
      else learnThemeId(value);
    };
    subscribeThemePrefs(onChange).then(
      (stop) => (live ? (unsubscribe = stop) : stop()),
      (err: unknown) => console.warn("[tavro] theme preferences are not followed:", err),
    );
    loadThemePrefs().then(
      (prefs) => {
        if (!live) return;
        if (!changed.has("theme")) learnMode(prefs.theme);
        if (!changed.has("themeId")) learnThemeId(prefs.themeId);
      },
      (err: unknown) => console.warn("[tavro] theme preferences failed to load:", err),
    );
    return () => {
      live = false;
      unsubscribe?.();
    };
  }, [learnMode, learnThemeId]);

  // The custom list: read it, and read it again whole on every change signal.
  useEffect(() => {
    let live = true;
    let latest = 0;
    const reload = () => {
      const request = ++latest;
      loadCustomThemes().then(
        (list) => {
          if (live && request === latest) setCustomThemes(list);
        },
        (err: unknown) => console.warn("[tavro] custom themes failed to load:", err),
      );
    };
    reload();
    const stop = onCustomThemesChanged(reload);
    return () => {
      live = false;
      stop();
    };
  }, []);

  const setMode = useCallback((next: ThemeMode) => {
    setModeState(next);
    writeModeShadow(next);
    writeThemePref("theme", next).catch((err: unknown) => console.warn("[tavro] theme mode not saved:", err));
  }, []);

  const setThemeId = useCallback((id: string) => {
    setPreviewId(null);
    setThemeIdState(id);
    writeThemeIdShadow(id);
    writeThemePref("themeId", id).catch((err: unknown) => console.warn("[tavro] theme not saved:", err));
  }, []);

  const previewThemeId = useCallback((id: string | null) => setPreviewId(id), []);

  const value = useMemo<ThemeContextValue>(
    () => ({ mode, resolvedMode, themeId, customThemes, setMode, setThemeId, previewThemeId }),
    [mode, resolvedMode, themeId, customThemes, setMode, setThemeId, previewThemeId],
  );

  return (
    <ThemeContext.Provider value={value}>
      {backgroundSurface ? <WallpaperLayer /> : null}
      {children}
    </ThemeContext.Provider>
  );
}

export function useTheme(): ThemeContextValue {
  const context = useContext(ThemeContext);
  if (!context) throw new Error("useTheme must be used within a <ThemeProvider>");
  return context;
}
