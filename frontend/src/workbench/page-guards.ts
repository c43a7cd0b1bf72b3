// The app is one page in a web view: nothing the browser does by itself may show through. No
// browser menu on a right click (views with a menu of their own open it and keep the event), no
// history moves from keys or mouse buttons, no page-level Backspace.

export interface GuardKey {
  key: string;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  /** The event's target takes text (an input, a text area, an editable element). */
  editable: boolean;
}

/** Whether the browser's own handling of a key must be stopped. */
export function isNavigationKey(k: GuardKey): boolean {
  if (k.key === "BrowserBack" || k.key === "BrowserForward") return true;
  if (k.altKey && !k.ctrlKey && !k.metaKey && (k.key === "ArrowLeft" || k.key === "ArrowRight")) return true;
  return k.key === "Backspace" && !k.editable;
}

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  if (target instanceof HTMLTextAreaElement) return !target.readOnly;
  if (target instanceof HTMLInputElement) return !target.readOnly && target.type !== "checkbox" && target.type !== "radio";
  return false;
}

let installed = false;

export function installPageGuards(): void {
  if (installed || typeof window === "undefined") return;
  installed = true;
  // Bubbling to the window, after every view: a view's own menu has already opened.
  window.addEventListener("contextmenu", (ev) => ev.preventDefault());
  window.addEventListener("keydown", (ev) => {
    // Only Backspace asks whether the target takes text: asking brings the page's style up to
    // date in the middle of the key's work.
    if (isNavigationKey({ ...pick(ev), editable: ev.key === "Backspace" && isEditable(ev.target) })) ev.preventDefault();
  });
  // The mouse's back and forward buttons (3 and 4).
  for (const type of ["mousedown", "mouseup", "auxclick"] as const) {
    window.addEventListener(type, (ev) => {
      if (ev.button === 3 || ev.button === 4) ev.preventDefault();
    });
  }
}

function pick(ev: KeyboardEvent) {
  return { key: ev.key, altKey: ev.altKey, ctrlKey: ev.ctrlKey, metaKey: ev.metaKey, shiftKey: ev.shiftKey };
}
