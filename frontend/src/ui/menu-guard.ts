// Whether a menu or an open list is on screen. Tooltips read it: none opens over a menu, and one
// that is up closes when a menu opens (a tooltip still pending from the hover before a right click
// would otherwise land on the menu's first items).
//
// Menus and lists render through portals straight into the body, so watching the body's children
// sees every one of them open and close, whichever view made it.

const MENU_SELECTOR = '[role="menu"], [role="listbox"][data-state="open"]';

const listeners = new Set<() => void>();
let observer: MutationObserver | null = null;
let last = false;

/** Whether a menu is open in the document now. */
export function menuOpenNow(doc: Document = document): boolean {
  return doc.querySelector(MENU_SELECTOR) !== null;
}

function recheck(): void {
  const now = menuOpenNow();
  if (now === last) return;
  last = now;
  for (const listener of [...listeners]) listener();
}

/** Calls `listener` whenever a menu opens or the last one closes; answers the unsubscribe. */
export function subscribeMenuOpen(listener: () => void): () => void {
  listeners.add(listener);
  if (!observer && typeof MutationObserver !== "undefined" && document.body) {
    last = menuOpenNow();
    observer = new MutationObserver(recheck);
    observer.observe(document.body, { childList: true });
  }
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0 && observer) {
      observer.disconnect();
      observer = null;
    }
  };
}

/** The snapshot for `useSyncExternalStore`: always read from the document itself. */
export function menuOpenSnapshot(): boolean {
  return menuOpenNow();
}

// An open popover, dialog or menu that holds the focus. A pane that takes the focus on its own
// (its shell came up, a command ended) must not take it from one: the overlay would close under
// the user's pointer. One on its way out no longer counts.
const OPEN_OVERLAY =
  '[role="dialog"][data-state="open"], [role="alertdialog"][data-state="open"], [role="menu"][data-state="open"]';

/** Whether the focus sits in an open popover, dialog or menu now. */
export function overlayHoldsFocus(doc: Document = document): boolean {
  const active = doc.activeElement;
  return active instanceof Element && active.closest(OPEN_OVERLAY) !== null;
}
