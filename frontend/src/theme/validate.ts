// Checking and normalising themes that come from outside: imported files, saved theme files and
// the custom-theme store.
import { COLOR_SLOTS, TERMINAL_FIELDS, type Theme, type ThemeColors, type TerminalColors, type ThemeVariant } from "./types";

export type ValidationResult = { ok: true; theme: Theme } | { ok: false; error: string };

/** Ids of custom themes: kebab case, 2 to 64 characters. They also name the theme's file. */
export const THEME_ID_PATTERN = /^[a-z0-9][a-z0-9-]{1,63}$/;

export function isValidThemeId(value: unknown): value is string {
  return typeof value === "string" && THEME_ID_PATTERN.test(value);
}

type Obj = Record<string, unknown>;

function isObject(value: unknown): value is Obj {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const SLOT_SET: ReadonlySet<string> = new Set(COLOR_SLOTS);

function validateColors(value: Obj, path: string): { ok: true; colors: ThemeColors } | { ok: false; error: string } {
  const entries = Object.entries(value);
  const unknown = entries.find(([key]) => !SLOT_SET.has(key));
  if (unknown) return { ok: false, error: `${path}.${unknown[0]} is not a recognized color key` };
  const colors: Record<string, string> = {};
  for (const [key, entry] of entries) {
    if (typeof entry !== "string" || entry === "") return { ok: false, error: `${path}.${key} must be a non-empty string` };
    colors[key] = entry;
  }
  return { ok: true, colors: colors as ThemeColors };
}

function validateTerminal(value: Obj, path: string): { ok: true; terminal: TerminalColors } | { ok: false; error: string } {
  // Keys other than the known fields are dropped, not refused.
  const terminal: TerminalColors = {};
  for (const field of TERMINAL_FIELDS) {
    const entry = value[field];
    if (entry === undefined) continue;
    if (typeof entry !== "string") return { ok: false, error: `${path}.${field} must be a string` };
    terminal[field] = entry;
  }
  const ansi = value.ansi;
  if (ansi !== undefined) {
    if (!Array.isArray(ansi) || ansi.length !== 16) return { ok: false, error: `${path}.ansi must be an array of 16 strings` };
    const index = ansi.findIndex((entry) => typeof entry !== "string");
    if (index >= 0) return { ok: false, error: `${path}.ansi[${index}] must be a string` };
    terminal.ansi = [...(ansi as string[])];
  }
  return { ok: true, terminal };
}

function validateVariant(value: unknown, path: string): { ok: true; variant: ThemeVariant } | { ok: false; error: string } {
  if (!isObject(value)) return { ok: false, error: `${path} must be an object` };
  // `colors` and `terminal` may be absent; when present both must be objects before either's
  // content is looked at.
  const colorsPath = `${path}.colors`;
  const terminalPath = `${path}.terminal`;
  const rawColors = value.colors === undefined ? {} : value.colors;
  const rawTerminal = value.terminal === undefined ? {} : value.terminal;
  if (!isObject(rawColors)) return { ok: false, error: `${colorsPath} must be an object` };
  if (!isObject(rawTerminal)) return { ok: false, error: `${terminalPath} must be an object` };
  const colors = validateColors(rawColors, colorsPath);
  if (!colors.ok) return colors;
  const terminal = validateTerminal(rawTerminal, terminalPath);
  if (!terminal.ok) return terminal;
  return { ok: true, variant: { colors: colors.colors, terminal: terminal.terminal } };
}

/** Checks any value as a theme; the first failing rule gives the one message. */
export function validateTheme(value: unknown): ValidationResult {
  if (!isObject(value)) return { ok: false, error: "Theme must be a JSON object" };
  if (!isValidThemeId(value.id)) return { ok: false, error: "id must be a kebab-case string (a-z, 0-9, -)" };
  if (typeof value.name !== "string" || value.name.trim() === "") {
    return { ok: false, error: "name must be a non-empty string" };
  }
  const variants = value.variants;
  if (!isObject(variants)) return { ok: false, error: "variants must be an object" };

  const out: Theme["variants"] = {};
  for (const mode of ["light", "dark"] as const) {
    if (variants[mode] === undefined) continue;
    const checked = validateVariant(variants[mode], `variants.${mode}`);
    if (!checked.ok) return checked;
    out[mode] = checked.variant;
  }
  if (!out.light && !out.dark) return { ok: false, error: "variants must contain at least one of: light, dark" };

  const theme: Theme = { id: value.id, name: value.name.trim(), variants: out };
  if (typeof value.author === "string") theme.author = value.author;
  if (typeof value.description === "string") theme.description = value.description;
  const editor = value.editorTheme;
  if (isObject(editor) && (typeof editor.light === "string" || typeof editor.dark === "string")) {
    theme.editorTheme = {};
    if (typeof editor.light === "string") theme.editorTheme.light = editor.light;
    if (typeof editor.dark === "string") theme.editorTheme.dark = editor.dark;
  }
  return { ok: true, theme };
}

/** Parses a theme file's text, then validates it. */
export function parseThemeText(text: string): ValidationResult {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (err) {
    const message = err instanceof Error ? err.message : "";
    return { ok: false, error: message || "invalid JSON" };
  }
  return validateTheme(value);
}
