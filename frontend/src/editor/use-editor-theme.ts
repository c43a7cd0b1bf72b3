// The syntax theme for the current preferences and UI theme.
import type { Extension } from "@codemirror/state";
import { useMemo } from "react";
import { prefsStore } from "../lib/prefs";
import { isEditorThemeId, resolveEditorTheme, useTheme } from "../theme";
import { editorThemeExtension } from "./editor-themes";

export function useEditorThemeExt(): Extension {
  const stored = prefsStore((s) => s.editorTheme);
  const { themeId, customThemes, resolvedMode } = useTheme();
  const preference = stored === "auto" || isEditorThemeId(stored) ? stored : "auto";
  const id = resolveEditorTheme(preference, themeId, customThemes, resolvedMode);
  return useMemo(() => editorThemeExtension(id), [id]);
}
