// Where typing goes after a dialog, popover or menu closes: back to the window's work (the active
// terminal pane), not to the button that opened it, unless the chosen action focused something of
// its own (an input, an editor, another dialog).

type FocusTarget = () => boolean;
let target: FocusTarget | null = null;

/** The window says how to focus its work; the function answers false when it has none. */
export function setFocusReturn(fn: FocusTarget | null): void {
  target = fn;
}

function nothingFocused(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || !active.isConnected;
}

/** Hands focus back to the work once the current event and its re-render are over. */
export function returnFocus(): void {
  if (target === null) return;
  setTimeout(() => {
    if (nothingFocused()) target?.();
  }, 0);
}

/** For `onCloseAutoFocus` of a dialog, popover or menu: keeps focus off the trigger. */
export function returnFocusOnClose(event: Event): void {
  if (target === null) return;
  event.preventDefault();
  returnFocus();
}

/** Wraps a caller's own `onCloseAutoFocus`, which still runs first. */
export function withFocusReturn(own?: (event: Event) => void): (event: Event) => void {
  return (event) => {
    own?.(event);
    returnFocusOnClose(event);
  };
}
