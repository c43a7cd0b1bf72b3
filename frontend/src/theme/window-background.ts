// The window's own background follows the theme: the native side paints it where the page is
// transparent (the rounded corners of the page-drawn frame on a desktop that does not composite)
// and, for windows opened later, before their page has drawn anything.
import { nativeWindow } from "../lib/native-plugins";

/** A CSS colour in any form the page understands as "rgb(r, g, b)", or null when it is none. */
export function toRgb(value: string, doc: Document = document): string | null {
  const text = value.trim();
  if (text === "") return null;
  let ctx: CanvasRenderingContext2D | null = null;
  try {
    const canvas = doc.createElement("canvas");
    canvas.width = 1;
    canvas.height = 1;
    ctx = canvas.getContext("2d", { willReadFrequently: true });
  } catch {
    return null;
  }
  if (!ctx) return null;
  // An unknown colour leaves the fill as it was: two different starting fills tell it apart.
  const fills = ["#000001", "#000002"].map((start) => {
    ctx.fillStyle = start;
    ctx.fillStyle = text;
    return ctx.fillStyle;
  });
  if (fills[0] !== fills[1]) return null;
  ctx.clearRect(0, 0, 1, 1);
  ctx.fillRect(0, 0, 1, 1);
  const [r, g, b] = ctx.getImageData(0, 0, 1, 1).data;
  return `rgb(${r}, ${g}, ${b})`;
}

/** The theme's background on `root` now, as "rgb(r, g, b)". */
export function themeBackground(root: HTMLElement = document.documentElement): string | null {
  return toRgb(getComputedStyle(root).getPropertyValue("--background"), root.ownerDocument);
}

let last: string | null = null;

/** Gives the window the theme's background when it changed; a page outside a window ignores it. */
export function syncWindowBackground(root: HTMLElement = document.documentElement): void {
  const colour = themeBackground(root);
  if (colour === null || colour === last) return;
  last = colour;
  nativeWindow.setBackgroundColor(colour).catch(() => {
    last = null;
  });
}
