// The preview's presets: device widths for the frame and the ports of common development servers,
// and how the frame is laid out for a width.
import type { TranslationKey } from "../../i18n";

export type ViewportId = "responsive" | "desktop" | "laptop" | "tablet" | "mobile";

export interface Viewport {
  id: ViewportId;
  label: Extract<TranslationKey, `preview.${string}`>;
  width: number | null;
}

export const VIEWPORTS: readonly Viewport[] = [
  { id: "responsive", label: "preview.viewport.responsive", width: null },
  { id: "desktop", label: "preview.viewport.desktop", width: 1440 },
  { id: "laptop", label: "preview.viewport.laptop", width: 1280 },
  { id: "tablet", label: "preview.viewport.tablet", width: 834 },
  { id: "mobile", label: "preview.viewport.mobile", width: 390 },
];

/** Development servers by name (the tools' own names) and their usual port, in menu order. */
export const PORT_PRESETS: readonly { label: string; port: number }[] = [
  { label: "Vite", port: 5173 },
  { label: "Vite (alt)", port: 5174 },
  { label: "Next.js", port: 3000 },
  { label: "Next.js (alt)", port: 3001 },
  { label: "Vite preview", port: 4173 },
  { label: "Angular", port: 4200 },
  { label: "Astro", port: 4321 },
  { label: "Live Server", port: 5500 },
  { label: "Storybook", port: 6006 },
  { label: "Webpack", port: 8080 },
  { label: "Metro", port: 8081 },
  { label: "Django / FastAPI", port: 8000 },
  { label: "Jupyter", port: 8888 },
  { label: "Flask", port: 5000 },
  { label: "Gradio", port: 7860 },
  { label: "Ollama", port: 11434 },
];

/** Height kept free around a device frame (its label and margins). */
export const DEVICE_MARGIN = 48;

export type FrameLayout =
  | { kind: "fill" }
  /** A wide page scaled down into the view from its top-left corner. */
  | { kind: "scaled"; width: number; height: number; scale: number }
  /** A device-sized page centred on a stage; `boxWidth` is its width on screen. */
  | { kind: "device"; width: number; height: number; scale: number; boxWidth: number };

/** The frame's size and scale for a preset in a view of `viewW` × `viewH` (0: not measured). */
export function frameLayout(id: ViewportId, viewW: number, viewH: number): FrameLayout {
  const preset = VIEWPORTS.find((v) => v.id === id);
  const p = preset?.width ?? null;
  if (p === null) return { kind: "fill" };
  if (id === "desktop" || id === "laptop") {
    const width = viewW > 0 ? Math.max(p, viewW) : p;
    const scale = viewW > 0 ? Math.min(1, viewW / width) : 1;
    return { kind: "scaled", width, height: viewH > 0 ? viewH / scale : 0, scale };
  }
  const scale = viewW > 0 ? Math.min(1, viewW / p) : 1;
  const height = Math.max(0, viewH - DEVICE_MARGIN) / scale;
  return { kind: "device", width: p, height, scale, boxWidth: p * scale };
}

/** How long a port's server has to answer before it counts as not listening. */
export const PORT_PROBE_MS = 900;

/**
 * Whether something answers HTTP on that port of this machine: one request, abandoned after
 * `PORT_PROBE_MS`. The answer itself cannot be read (another origin); that it came is enough.
 */
export async function portAnswers(port: number, fetcher: typeof fetch = fetch, limitMs = PORT_PROBE_MS): Promise<boolean> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), limitMs);
  try {
    await fetcher(`http://localhost:${port}`, { method: "GET", mode: "no-cors", cache: "no-store", signal: abort.signal });
    return true;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}
