// What every emulator of the pool is made with, read from the preferences: font, size, theme,
// cursor, scrollback and contrast.
import type { ITerminalOptions } from "@xterm/xterm";
import { resolveMonoFontFamily } from "../appearance/fonts";
import { type PrefsState, prefsStore } from "../lib/prefs";
import { terminalTheme } from "./terminal-theme";

// Text the theme draws too close to its background (black on green, yellow on white) is shifted
// until it reads; the theme's own colours stay as they are.
export const MIN_CONTRAST_RATIO = 4.5;

export function prefs(): PrefsState {
  return prefsStore.getState();
}

export function imageBackground(p: PrefsState = prefs()): boolean {
  return p.backgroundKind === "image" && p.backgroundImageId !== null && p.backgroundImageId !== "";
}

export function fontSize(p: PrefsState): number {
  return Math.max(4, Math.round(p.terminalFontSize * p.zoomLevel));
}

export function emulatorOptions(): ITerminalOptions {
  const p = prefs();
  return {
    fontFamily: resolveMonoFontFamily(p.terminalFontFamily),
    fontWeight: p.terminalFontWeight,
    letterSpacing: p.terminalLetterSpacing,
    fontSize: fontSize(p),
    theme: terminalTheme(imageBackground(p)),
    cursorBlink: false,
    cursorStyle: "bar",
    cursorInactiveStyle: "outline",
    scrollback: p.terminalScrollback,
    allowProposedApi: true,
    allowTransparency: true,
    minimumContrastRatio: MIN_CONTRAST_RATIO,
  };
}
