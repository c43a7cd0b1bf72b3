// The page-drawn window frame: everywhere but macOS our windows have no native frame.
import { drawsWindowChrome } from "../lib/platform";
// Every page marks its chrome before it first renders: the frame, zoom and wallpaper rules come along.
import "./appearance.css";

/** Marks the document for the borderless frame's styles; call once before the first render. */
export function markBorderlessChrome(root: HTMLElement = document.documentElement, draws = drawsWindowChrome): void {
  if (draws) root.setAttribute("data-chrome", "borderless");
}
