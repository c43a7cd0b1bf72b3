// The monospace font of the terminal, shell input and editor. The bundled JetBrains Mono is the
// base; an installed Nerd Font (for prompt glyphs) is preferred when the user chose nothing.

export const BASE_MONO_STACK = '"JetBrains Mono", SFMono-Regular, Menlo, monospace';

/** Tried in this order when the preference is empty. */
export const NERD_FONT_FAMILIES: readonly string[] = [
  "JetBrainsMono Nerd Font",
  "JetBrainsMono Nerd Font Mono",
  "JetBrainsMonoNL Nerd Font",
  "FiraCode Nerd Font",
  "FiraCode Nerd Font Mono",
  "MesloLGS NF",
  "MesloLGM Nerd Font",
  "Hack Nerd Font",
  "Hack Nerd Font Mono",
  "CaskaydiaCove Nerd Font",
  "CaskaydiaMono Nerd Font",
  "Iosevka Nerd Font",
  "Iosevka Term Nerd Font",
  "SauceCodePro Nerd Font",
  "Hasklug Nerd Font",
];

/** The part of the page's font interface detection and preloading use. */
export interface FontInterface {
  check(font: string): boolean;
  load(font: string): Promise<unknown>;
}

function pageFonts(): FontInterface | undefined {
  if (typeof document === "undefined") return undefined;
  const fonts = (document as { fonts?: FontInterface }).fonts;
  return fonts && typeof fonts.check === "function" ? fonts : undefined;
}

/** The detected list for a given font interface (none: the base stack). */
export function detectMonoFontFamilyIn(fonts: FontInterface | undefined): string {
  if (!fonts) return BASE_MONO_STACK;
  for (const family of NERD_FONT_FAMILIES) {
    let available = false;
    try {
      available = fonts.check(`12px "${family}"`);
    } catch {
      available = false;
    }
    if (available) return `"${family}", ${BASE_MONO_STACK}`;
  }
  return BASE_MONO_STACK;
}

let detected: string | null = null;

/** The auto-detected monospace list, worked out once per page. */
export function detectMonoFontFamily(): string {
  detected ??= detectMonoFontFamilyIn(pageFonts());
  return detected;
}

/** The CSS font-family list for the terminal font preference. */
export function resolveMonoFontFamily(preference: string | null | undefined): string {
  const value = (preference ?? "").trim();
  if (value === "") return detectMonoFontFamily();
  const family = value.includes(",") ? value : `"${value.replace(/["']/g, "")}"`;
  return `${family}, ${BASE_MONO_STACK}`;
}

let preload: Promise<void> | null = null;

/** Starts loading JetBrains Mono (400 and 700) once; resolves even when loading fails. */
export function preloadMonoFont(): Promise<void> {
  preload ??= (() => {
    const fonts = pageFonts();
    if (!fonts || typeof fonts.load !== "function") return Promise.resolve();
    return Promise.all([fonts.load('400 14px "JetBrains Mono"'), fonts.load('700 14px "JetBrains Mono"')]).then(
      () => undefined,
      () => undefined,
    );
  })();
  return preload;
}
