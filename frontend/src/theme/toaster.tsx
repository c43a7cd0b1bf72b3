// The page's toast layer in the theme's mode and colours. It mounts once the toasts' code is
// here (lib/toast.ts), and then shows the toasts asked for meanwhile.
import { type CSSProperties, useSyncExternalStore } from "react";
import type { ToasterProps } from "sonner";
import { loadedToasts, onToastsLoaded } from "../lib/toast";
import { useTheme } from "./theme-provider";

const SURFACE = {
  "--normal-bg": "var(--popover)",
  "--normal-text": "var(--popover-foreground)",
  "--normal-border": "var(--border)",
  "--border-radius": "var(--radius)",
} as CSSProperties;

export function ThemedToaster(props: Omit<ToasterProps, "theme" | "style">) {
  const { resolvedMode } = useTheme();
  const sonner = useSyncExternalStore(onToastsLoaded, loadedToasts);
  if (!sonner) return null;
  return <sonner.Toaster theme={resolvedMode} style={SURFACE} {...props} />;
}
