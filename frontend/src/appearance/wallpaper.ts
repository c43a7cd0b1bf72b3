// How the wallpaper layer draws, as plain values (the layer component applies them).

/** Milliseconds after the last resize event at which the window counts as settled. */
export const RESIZE_SETTLE_MS = 280;
const STILL_BLUR_SCALE = 1.06;

/** The scrim's opacity over a visible image: 1 at visibility 0, 0.6 at visibility 1. */
export function scrimOpacity(visibility: number): number {
  return 1 - (visibility * 40) / 100;
}

export interface WallpaperInput {
  url: string | null;
  ready: boolean;
  animated: boolean;
  resizing: boolean;
  hidden: boolean;
  /** `backgroundOpacity`, 0..1. */
  visibility: number;
  /** `backgroundBlur`, pixels. */
  blur: number;
}

export interface WallpaperLook {
  /** CSS background-image of the surface, "none" when nothing is drawn. */
  image: string;
  surfaceOpacity: number;
  scrimOpacity: number;
  filter: string;
  transform: string;
}

export function wallpaperLook(input: WallpaperInput): WallpaperLook {
  // Moving images cost frames every tick: none while the window resizes or nobody looks.
  const paused = input.animated && (input.resizing || input.hidden);
  const visible = input.url !== null && input.ready && !paused;
  const blurred = !input.animated && input.blur > 0 && !input.resizing;
  return {
    image: input.url !== null && !paused ? `url("${input.url}")` : "none",
    surfaceOpacity: visible ? 1 : 0,
    scrimOpacity: visible ? scrimOpacity(input.visibility) : 1,
    filter: blurred ? `blur(${input.blur}px)` : "none",
    // The scale hides the blur's soft edges; otherwise the image sits on its own layer.
    transform: blurred ? `scale(${STILL_BLUR_SCALE})` : "translateZ(0)",
  };
}

/** GIF, APNG and WebP may move; the layer treats them all as animated. */
export function isAnimatedType(type: string): boolean {
  const t = type.toLowerCase();
  return t === "image/gif" || t === "image/apng" || t === "image/webp";
}
