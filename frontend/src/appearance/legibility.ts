// Whether text stays readable over the wallpaper: the settings preview blends the image's average
// colour with the scrim and measures the text colour against it (WCAG 2 contrast).
import { scrimOpacity } from "./wallpaper";

export type Rgb = readonly [number, number, number];

const MIN_CONTRAST = 4.5;

function channel(value: number): number {
  const c = value / 255;
  return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

export function relativeLuminance([r, g, b]: Rgb): number {
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

export function contrastRatio(a: Rgb, b: Rgb): number {
  const [hi, lo] = [relativeLuminance(a), relativeLuminance(b)].sort((x, y) => y - x) as [number, number];
  return (hi + 0.05) / (lo + 0.05);
}

/** What the eye sees behind the text: the scrim in the background colour over the image's average. */
export function blendBehindText(background: Rgb, average: Rgb, visibility: number): Rgb {
  const s = scrimOpacity(visibility);
  return [0, 1, 2].map((i) => s * background[i]! + (1 - s) * average[i]!) as unknown as Rgb;
}

/** Legible at a contrast of 4.5 or more; an unknown colour counts as legible. */
export function isLegible(input: {
  average: Rgb | null;
  background: Rgb | null;
  foreground: Rgb | null;
  visibility: number;
}): boolean {
  const { average, background, foreground, visibility } = input;
  if (!average || !background || !foreground) return true;
  return contrastRatio(foreground, blendBehindText(background, average, visibility)) >= MIN_CONTRAST;
}

function context2d(size: number): { ctx: CanvasRenderingContext2D; release: () => void } | null {
  const canvas = document.createElement("canvas");
  canvas.width = size;
  canvas.height = size;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  const release = () => {
    canvas.width = 0;
    canvas.height = 0;
  };
  if (!ctx) {
    release();
    return null;
  }
  return { ctx, release };
}

/** The image's average colour over a 16 × 16 sample; null when it cannot be drawn or read. */
export async function averageImageColour(image: Blob): Promise<Rgb | null> {
  let bitmap: ImageBitmap | null = null;
  const surface = context2d(16);
  try {
    if (!surface) return null;
    bitmap = await createImageBitmap(image);
    surface.ctx.drawImage(bitmap, 0, 0, 16, 16);
    const data = surface.ctx.getImageData(0, 0, 16, 16).data;
    const sum = [0, 0, 0];
    for (let i = 0; i < data.length; i += 4) {
      sum[0]! += data[i]!;
      sum[1]! += data[i + 1]!;
      sum[2]! += data[i + 2]!;
    }
    const n = data.length / 4;
    return [sum[0]! / n, sum[1]! / n, sum[2]! / n];
  } catch {
    return null;
  } finally {
    bitmap?.close();
    surface?.release();
  }
}

/** Any CSS colour text (oklch included) as RGB, by letting a 1 × 1 canvas paint it. */
export function cssColourToRgb(colour: string): Rgb | null {
  const surface = context2d(1);
  if (!surface || colour.trim() === "") {
    surface?.release();
    return null;
  }
  try {
    surface.ctx.fillStyle = colour;
    surface.ctx.fillRect(0, 0, 1, 1);
    const [r, g, b] = surface.ctx.getImageData(0, 0, 1, 1).data;
    return [r!, g!, b!];
  } catch {
    return null;
  } finally {
    surface.release();
  }
}
