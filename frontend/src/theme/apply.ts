// Writing a theme onto the document root. Views only ever read these custom properties, so this
// is the one place colours are set.
import { pickVariant } from "./resolve";
import { COLOR_SLOTS, type ColorSlot, type ResolvedMode, type Theme } from "./types";

function kebab(name: string): string {
  return name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);
}

export function slotProperty(slot: ColorSlot): string {
  return `--${kebab(slot)}`;
}

const TERMINAL_PROPERTIES = {
  background: "--terminal-background",
  foreground: "--terminal-foreground",
  cursor: "--terminal-cursor",
  cursorAccent: "--terminal-cursor-accent",
  selection: "--terminal-selection",
} as const;

const ANSI_NAMES = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"] as const;

/** The 16 ANSI properties, black ... white, then bright black ... bright white. */
export const ANSI_PROPERTIES: readonly string[] = [
  ...ANSI_NAMES.map((n) => `--terminal-ansi-${n}`),
  ...ANSI_NAMES.map((n) => `--terminal-ansi-bright-${n}`),
];

/** The 21 properties the terminal view reads. */
export const TERMINAL_COLOR_PROPERTIES: readonly string[] = [...Object.values(TERMINAL_PROPERTIES), ...ANSI_PROPERTIES];

/** Everything a theme may write (48 properties); nothing else is ever touched. */
export const MANAGED_PROPERTIES: readonly string[] = [...COLOR_SLOTS.map(slotProperty), ...TERMINAL_COLOR_PROPERTIES];

// Which theme each root element carries, so a theme without colours skips the clearing when
// nothing is applied. Kept per element rather than per provider: both a remount and React's
// double effects in development see the same record.
const applied = new WeakMap<HTMLElement, string>();

export function appliedThemeId(root: HTMLElement): string | null {
  return applied.get(root) ?? null;
}

function clearManaged(root: HTMLElement): void {
  for (const property of MANAGED_PROPERTIES) root.style.removeProperty(property);
}

/** Paints `theme` in `mode` onto `root`'s inline style. */
export function applyTheme(root: HTMLElement, theme: Theme | undefined, mode: ResolvedMode): void {
  const variant = theme ? pickVariant(theme, mode) : undefined;
  const colors = variant?.colors;
  if (!theme || !colors || Object.keys(colors).length === 0) {
    if (applied.has(root)) {
      clearManaged(root);
      applied.delete(root);
    }
    return;
  }

  clearManaged(root);
  for (const slot of COLOR_SLOTS) {
    const value = colors[slot];
    if (typeof value === "string" && value !== "") root.style.setProperty(slotProperty(slot), value);
  }
  const terminal = variant.terminal ?? {};
  for (const [field, property] of Object.entries(TERMINAL_PROPERTIES)) {
    const value = terminal[field as keyof typeof TERMINAL_PROPERTIES];
    if (typeof value === "string" && value !== "") root.style.setProperty(property, value);
  }
  const ansi = Array.isArray(terminal.ansi) ? terminal.ansi : [];
  for (let i = 0; i < 16 && i < ansi.length; i++) {
    const value = ansi[i];
    if (typeof value === "string" && value !== "") root.style.setProperty(ANSI_PROPERTIES[i]!, value);
  }
  applied.set(root, theme.id);
}

/** Leaves exactly one of the classes "light" and "dark" on the root. */
export function applyModeClass(root: HTMLElement, mode: ResolvedMode): void {
  root.classList.remove("light", "dark");
  root.classList.add(mode);
}
