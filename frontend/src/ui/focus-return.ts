// Where typing goes after a dialog, popover or menu closes: back to the window's work (the active
// terminal pane), not to the button that opened it, unless the chosen action focused something of
// its own (an input, an editor, another dialog). Bars of buttons keep a mouse press from taking
// the keyboard at all.
import type { MouseEvent as ReactMouseEvent } from "react";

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

// What a press on it should not focus: buttons and tabs act, they take no typing.
const ACTING = 'button, [role="button"], [role="tab"]';
const TYPING = 'input, textarea, select, [contenteditable=""], [contenteditable="true"]';

function actingTarget(event: ReactMouseEvent<HTMLElement>): boolean {
  const target = event.target;
  if (!(target instanceof Element) || target.closest(TYPING)) return false;
  const control = target.closest(ACTING);
  return control !== null && event.currentTarget.contains(control);
}

/**
 * Where the keyboard may not stay after a click on a bar's control: nowhere, the bar itself (but
 * its fields), or a view the click hid (a terminal of the tab that was active).
 */
function misplaced(bar: Element): boolean {
  const active = document.activeElement;
  if (active === null || active === document.body || !active.isConnected) return true;
  if (bar.contains(active)) return !active.matches(TYPING);
  return getComputedStyle(active).visibility === "hidden";
}

/**
 * Spread onto a bar of controls (the title bar, the status bar, a panel's toolbar): a mouse press
 * on one of its buttons or tabs leaves the keyboard where it was (the terminal or editor keeps
 * typing, and Space never presses the button again); after the click the active pane takes the
 * keyboard when it is nowhere or in a view the click hid, which otherwise loses it. Tab still
 * reaches the buttons.
 */
export const keyboardStaysWithWork = {
  onMouseDownCapture(event: ReactMouseEvent<HTMLElement>): void {
    if (actingTarget(event)) event.preventDefault();
  },
  onClickCapture(event: ReactMouseEvent<HTMLElement>): void {
    // A click from the keyboard (Enter, Space on a focused button) keeps its focus.
    if (event.detail === 0 || !actingTarget(event)) return;
    const bar = event.currentTarget;
    // Once the click's handlers and their re-render are over.
    setTimeout(() => {
      if (!misplaced(bar) || target?.()) return;
      const active = document.activeElement;
      if (active instanceof HTMLElement && active !== document.body) active.blur();
    }, 0);
  },
};
