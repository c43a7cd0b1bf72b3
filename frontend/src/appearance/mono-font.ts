// The page's monospace variables, read by the code editor.
import { useEffect } from "react";
import { prefsStore } from "../lib/prefs";
import { resolveMonoFontFamily } from "./fonts";

/** Keeps `--workspace-mono-family` and `--workspace-mono-weight` in step with the terminal font. */
export function useWorkspaceMonoFont(): void {
  const hydrated = prefsStore((s) => s.hydrated);
  const family = prefsStore((s) => s.terminalFontFamily);
  const weight = prefsStore((s) => s.terminalFontWeight);
  useEffect(() => {
    if (!hydrated) return;
    const root = document.documentElement.style;
    root.setProperty("--workspace-mono-family", resolveMonoFontFamily(family));
    root.setProperty("--workspace-mono-weight", weight || "normal");
  }, [hydrated, family, weight]);
}
