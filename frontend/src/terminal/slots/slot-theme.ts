// The terminal colours of every slot, following the active theme.
import { imageBackground } from "../emulator-options";
import { afterFrames } from "../frame-wait";
import { slots } from "./slot";
import { terminalTheme } from "../terminal-theme";

let themeObserver: MutationObserver | null = null;
let themePending: (() => void) | null = null;

/** Reads the terminal colours again and gives them to every emulator. */
export function applyThemeToSlots(): void {
  const theme = terminalTheme(imageBackground());
  for (const slot of slots) slot.term.options.theme = theme;
}

function scheduleThemeApply(): void {
  if (themePending !== null) return;
  themePending = afterFrames(1, () => {
    themePending = null;
    applyThemeToSlots();
  });
}

// The active theme writes its colours on the root element; follow it on the next frame.
export function watchThemeChanges(): void {
  if (themeObserver || typeof MutationObserver === "undefined") return;
  themeObserver = new MutationObserver(scheduleThemeApply);
  themeObserver.observe(document.documentElement, { attributes: true, attributeFilter: ["style", "class", "data-theme"] });
}
