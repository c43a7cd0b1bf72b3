// The cursor blinks only in the focused pane of a focused window, and only when the preference says so.
import { prefs } from "../emulator-options";
import { type Slot, slots } from "./slot";

let windowFocused = typeof document !== "undefined" ? document.visibilityState === "visible" && document.hasFocus() : false;
let focusTracking = false;

function trackWindowFocus(): void {
  if (focusTracking || typeof window === "undefined") return;
  focusTracking = true;
  const update = () => {
    const focused = document.visibilityState === "visible" && document.hasFocus();
    if (focused === windowFocused) return;
    windowFocused = focused;
    for (const slot of slots) updateCursorBlink(slot);
  };
  window.addEventListener("focus", update);
  window.addEventListener("blur", update);
  document.addEventListener("visibilitychange", update);
}

export function updateCursorBlink(slot: Slot): void {
  trackWindowFocus();
  const blink = prefs().terminalCursorBlink && windowFocused && (slot.current?.tenant.isFocused() ?? false);
  if (slot.term.options.cursorBlink !== blink) slot.term.options.cursorBlink = blink;
}
