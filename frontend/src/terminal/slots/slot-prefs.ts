// The terminal preferences applied to every slot as they change: font, scrollback, renderer, background, blink.
import { resolveMonoFontFamily } from "../../appearance/fonts";
import { terminalWebglWanted } from "../../lib/graphics";
import { type PrefsState, prefsStore } from "../../lib/prefs";
import { fontSize, imageBackground } from "../emulator-options";
import { refreshAll, type Slot, slots } from "./slot";
import { updateCursorBlink } from "./slot-cursor-blink";
import { fitSlot } from "./slot-fit";
import { dropWebgl, enableWebgl } from "./slot-webgl";
import { terminalTheme } from "../terminal-theme";

function refitAfterMetrics(slot: Slot): void {
  if (slot.current !== null && !slot.parked) fitSlot(slot, true);
  else slot.lastW = -1;
}

export function applyPrefsToSlots(next: PrefsState, prev: PrefsState): void {
  const metrics =
    next.terminalFontSize !== prev.terminalFontSize ||
    next.zoomLevel !== prev.zoomLevel ||
    next.terminalLetterSpacing !== prev.terminalLetterSpacing ||
    next.terminalFontFamily !== prev.terminalFontFamily;
  const background = imageBackground(next) !== imageBackground(prev);
  for (const slot of slots) {
    const o = slot.term.options;
    if (metrics) {
      const family = resolveMonoFontFamily(next.terminalFontFamily);
      const size = fontSize(next);
      if (o.fontFamily !== family) o.fontFamily = family;
      if (o.fontSize !== size) o.fontSize = size;
      if (o.letterSpacing !== next.terminalLetterSpacing) o.letterSpacing = next.terminalLetterSpacing;
      refitAfterMetrics(slot);
    }
    if (o.fontWeight !== next.terminalFontWeight) o.fontWeight = next.terminalFontWeight;
    if (o.scrollback !== next.terminalScrollback) o.scrollback = next.terminalScrollback;
    if (terminalWebglWanted(next.terminalWebglEnabled) !== terminalWebglWanted(prev.terminalWebglEnabled)) {
      if (!terminalWebglWanted(next.terminalWebglEnabled)) dropWebgl(slot);
      else if (slot.current !== null && !slot.parked) {
        enableWebgl(slot);
        refreshAll(slot);
      }
    }
    if (background) {
      if (imageBackground(next)) dropWebgl(slot);
      else if (slot.current !== null && !slot.parked) enableWebgl(slot);
      o.theme = terminalTheme(imageBackground(next));
      refreshAll(slot);
    }
    if (next.terminalCursorBlink !== prev.terminalCursorBlink) updateCursorBlink(slot);
  }
}

let prefsWatch: (() => void) | null = null;

/** Follows the terminal preferences for every emulator (once per page). */
export function watchTerminalPrefs(): void {
  prefsWatch ??= prefsStore.subscribe((next, prev) => applyPrefsToSlots(next, prev));
}
