// The page's toast layer in the theme's mode and colours.
import type { CSSProperties } from "react";
import { Toaster, type ToasterProps } from "sonner";
import { useTheme } from "./theme-provider";

const SURFACE = {
  "--normal-bg": "var(--popover)",
  "--normal-text": "var(--popover-foreground)",
  "--normal-border": "var(--border)",
  "--border-radius": "var(--radius)",
} as CSSProperties;

export function ThemedToaster(props: Omit<ToasterProps, "theme" | "style">) {
  const { resolvedMode } = useTheme();
  return <Toaster theme={resolvedMode} style={SURFACE} {...props} />;
}
