// Editing custom themes as files. The settings window asks for a theme to be created or edited;
// the main window writes the theme's file, chooses the theme and opens the file in an editor tab.
// Every save of a theme file from the editor is taken up as a custom theme at once.
import { useEffect, useRef, type RefObject } from "react";
import { emit, listen, type UnlistenFn } from "../ipc";
import { nativeWindow } from "../lib/native-plugins";
import { loadCustomThemes, saveCustomTheme } from "./custom-themes";
import { nativeThemeFileSystem } from "./native-theme-files";
import {
  isThemeFilePath,
  themeFilePath,
  writeThemeFile,
  type ThemeFileSystem,
} from "./theme-files";
import { writeThemePref } from "./theme-prefs";
import type { Theme } from "./types";
import { parseThemeText } from "./validate";

export const THEME_EDIT_EVENT = "tavro://theme-edit";
export const FILE_WRITTEN_EVENT = "fs:file-written";

export type ThemeEditRequest = { action: "create" } | { action: "edit"; id: string };

/** Sends a create or edit request to every window; the main window's bridge answers it. */
export function requestThemeEdit(request: ThemeEditRequest): Promise<void> {
  return emit(THEME_EDIT_EVENT, request);
}

/** A new custom theme to start from: one dark variant, the rest left to the stylesheet. */
export function createThemeTemplate(uuid: string = crypto.randomUUID()): Theme {
  return {
    id: `my-theme-${uuid.slice(0, 8)}`,
    name: "My Theme",
    description: "Custom theme.",
    variants: {
      dark: {
        colors: {
          background: "#0d0d10",
          foreground: "#e8e8ea",
          card: "#15151a",
          popover: "#15151a",
          cardForeground: "#e8e8ea",
          popoverForeground: "#e8e8ea",
          primary: "#7dd3fc",
          primaryForeground: "#0d0d10",
          muted: "#1c1c22",
          accent: "#1c1c22",
          mutedForeground: "#a0a0a8",
          accentForeground: "#e8e8ea",
          border: "rgba(255,255,255,0.08)",
          input: "rgba(255,255,255,0.12)",
          ring: "#7dd3fc",
          sidebar: "#0a0a0d",
          sidebarForeground: "#e8e8ea",
          sidebarPrimary: "#7dd3fc",
          sidebarAccent: "#1c1c22",
          sidebarBorder: "rgba(255,255,255,0.08)",
          sidebarRing: "#7dd3fc",
        },
        terminal: {
          background: "#0d0d10",
          foreground: "#e8e8ea",
          cursor: "#e8e8ea",
          cursorAccent: "#0d0d10",
          selection: "rgba(125,211,252,0.22)",
        },
      },
    },
  };
}

export interface OpenTab {
  kind: string;
  path?: string;
}

/** What the bridge acts on; the app passes the real ones, tests their own. */
export interface ThemeFileBridgeDeps {
  fs: ThemeFileSystem;
  loadCustomThemes: () => Promise<Theme[]>;
  saveCustomTheme: (theme: Theme) => Promise<void>;
  chooseTheme: (id: string) => Promise<void>;
  openTabs: () => readonly OpenTab[];
  openFileTab: (path: string) => void;
  focusMainWindow: () => Promise<void>;
  newUuid?: () => string;
}

function asRequest(value: unknown): ThemeEditRequest | null {
  if (typeof value !== "object" || value === null) return null;
  const { action, id } = value as { action?: unknown; id?: unknown };
  if (action === "create") return { action };
  if (action === "edit" && typeof id === "string") return { action, id };
  return null;
}

/**
 * Answers one theme-edit request. A failure to write the file ends it quietly: the theme is not
 * chosen and no tab opens (a created theme stays in the list).
 */
export async function handleThemeEditRequest(payload: unknown, deps: ThemeFileBridgeDeps): Promise<void> {
  const request = asRequest(payload);
  if (!request) return;
  let theme: Theme | undefined;
  if (request.action === "create") {
    theme = createThemeTemplate(deps.newUuid?.());
    await deps.saveCustomTheme(theme);
  } else {
    theme = (await deps.loadCustomThemes()).find((t) => t.id === request.id);
    if (!theme) return;
  }

  const path = await themeFilePath(theme.id, deps.fs);
  // An open tab may hold edits not yet saved: leave its file alone.
  const open = deps.openTabs().some((tab) => tab.kind === "editor" && tab.path === path);
  if (!open) await writeThemeFile(theme, deps.fs);

  await deps.chooseTheme(theme.id);
  deps.openFileTab(path);
  await deps.focusMainWindow();
}

/** Takes up a theme file saved from the editor; the theme is known by the id inside the file. */
export async function ingestWrittenThemeFile(payload: unknown, deps: ThemeFileBridgeDeps): Promise<void> {
  if (typeof payload !== "object" || payload === null) return;
  const { path, source } = payload as { path?: unknown; source?: unknown };
  if (source !== "editor" || typeof path !== "string" || !isThemeFilePath(path)) return;
  try {
    const reply = await deps.fs.readFile(path);
    if (reply?.kind !== "text" || typeof reply.content !== "string") return;
    const parsed = parseThemeText(reply.content);
    if (!parsed.ok) {
      console.warn("[tavro] theme not applied:", parsed.error);
      return;
    }
    await deps.saveCustomTheme(parsed.theme);
  } catch (err) {
    console.warn("[tavro] theme ingest failed:", err);
  }
}

export interface ThemeFileBridgeOptions {
  tabsRef: RefObject<readonly OpenTab[]>;
  openFileTab: (path: string) => void;
}

/** Mounted once by the main window: answers theme-edit requests and takes up saved theme files. */
export function useThemeFileBridge({ tabsRef, openFileTab }: ThemeFileBridgeOptions): void {
  // The latest callback, without re-subscribing on every render.
  const openRef = useRef(openFileTab);
  openRef.current = openFileTab;

  useEffect(() => {
    const deps: ThemeFileBridgeDeps = {
      fs: nativeThemeFileSystem,
      loadCustomThemes,
      saveCustomTheme,
      chooseTheme: (id) => writeThemePref("themeId", id),
      openTabs: () => tabsRef.current ?? [],
      openFileTab: (path) => openRef.current(path),
      focusMainWindow: async () => {
        await nativeWindow.setFocus();
      },
    };
    let stopped = false;
    const stops: UnlistenFn[] = [];
    const keep = (pending: Promise<UnlistenFn>) =>
      pending.then(
        (stop) => (stopped ? stop() : stops.push(stop)),
        () => {
          // No event connection: no request can arrive either.
        },
      );
    keep(
      listen(THEME_EDIT_EVENT, (event) => {
        handleThemeEditRequest(event.payload, deps).catch((err: unknown) =>
          console.warn("[tavro] theme edit failed:", err),
        );
      }),
    );
    keep(listen(FILE_WRITTEN_EVENT, (event) => void ingestWrittenThemeFile(event.payload, deps)));
    return () => {
      stopped = true;
      for (const stop of stops.splice(0)) stop();
    };
  }, [tabsRef]);
}
