// The status bar's right end: the window's small standing notices (the getting-started pill) sit
// there instead of floating over the last line of a terminal or an editor.
import { create } from "zustand";

export const useStatusBarEnd = create<{ el: HTMLElement | null }>(() => ({ el: null }));

export function setStatusBarEnd(el: HTMLElement | null): void {
  if (useStatusBarEnd.getState().el !== el) useStatusBarEnd.setState({ el });
}
