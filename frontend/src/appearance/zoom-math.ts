// The interface zoom's bounds and rounding. Values are kept to hundredths so that repeated steps
// never drift (0.1 + 0.2 and friends).

export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 2;
/** Keyboard and palette steps. */
export const ZOOM_STEP = 0.1;
/** Steps of the settings slider and its Smaller / Bigger buttons. */
export const ZOOM_SETTINGS_STEP = 0.05;

const hundredths = (value: number) => Math.round(value * 100) / 100;

/** A zoom command's result: rounded to hundredths, then held within 0.5..2. */
export function clampZoom(value: number): number {
  return Math.max(ZOOM_MIN, Math.min(ZOOM_MAX, hundredths(value)));
}

export const zoomInFrom = (current: number) => clampZoom(current + ZOOM_STEP);
export const zoomOutFrom = (current: number) => clampZoom(current - ZOOM_STEP);

/** The settings window's Smaller button. */
export const zoomSmallerFrom = (current: number) => Math.max(ZOOM_MIN, hundredths(current - ZOOM_SETTINGS_STEP));
/** The settings window's Bigger button. */
export const zoomBiggerFrom = (current: number) => Math.min(ZOOM_MAX, hundredths(current + ZOOM_SETTINGS_STEP));

/** "110%": how the settings window shows the zoom. */
export const zoomPercent = (value: number) => `${Math.round(value * 100)}%`;
