// Looking right from the first frame: window chrome, wallpaper, fonts and zoom.
// The image store (bg-image-store), the wallpaper actions and the legibility check are imported
// from their own modules: the main page loads the store only when it has a wallpaper to show.
import "./appearance.css";

export { markBorderlessChrome } from "./chrome";
export {
  BASE_MONO_STACK,
  detectMonoFontFamily,
  NERD_FONT_FAMILIES,
  preloadMonoFont,
  resolveMonoFontFamily,
} from "./fonts";
export { useWorkspaceMonoFont } from "./mono-font";
export { WallpaperLayer } from "./wallpaper-layer";
export { WindowControls } from "./window-controls";
export * from "./zoom";
