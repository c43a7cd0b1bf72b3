// Applies the interface zoom (`--app-zoom` on the document root) and offers the zoom commands.
import { useEffect, useRef } from "react";
import { prefsStore, setZoomLevel } from "../lib/prefs";
import { zoomInFrom, zoomOutFrom } from "./zoom-math";

export * from "./zoom-math";

/** A hand-edited file can hold anything; the interface then stays at 100 %. */
function usableZoom(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? value : 1;
}

function writeZoom(next: number, current: number): void {
  if (next === current) return;
  setZoomLevel(next).catch((error: unknown) => console.error("[tavro] zoom write failed:", error));
}

export function zoomIn(): void {
  const current = usableZoom(prefsStore.getState().zoomLevel);
  writeZoom(zoomInFrom(current), current);
}

export function zoomOut(): void {
  const current = usableZoom(prefsStore.getState().zoomLevel);
  writeZoom(zoomOutFrom(current), current);
}

export function zoomReset(): void {
  writeZoom(1, usableZoom(prefsStore.getState().zoomLevel));
}

/**
 * Keeps `--app-zoom` on the document root equal to `zoomLevel` once the preferences have loaded
 * (before that the stylesheet's 1 holds). Every page calls it once.
 */
export function useAppliedZoom(): void {
  const hydrated = prefsStore((s) => s.hydrated);
  const zoom = prefsStore((s) => s.zoomLevel);
  const applied = useRef<number | null>(null);
  useEffect(() => {
    if (!hydrated) return;
    const value = usableZoom(zoom);
    if (applied.current === value) return;
    applied.current = value;
    document.documentElement.style.setProperty("--app-zoom", String(value));
  }, [hydrated, zoom]);
}

/** The main window's zoom: applies it and hands out the commands of the zoom shortcuts. */
export function useZoom(): { zoomIn: () => void; zoomOut: () => void; zoomReset: () => void } {
  useAppliedZoom();
  return { zoomIn, zoomOut, zoomReset };
}
