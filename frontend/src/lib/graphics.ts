// Whether this window draws with graphics acceleration. The native side decides before the
// window's first page (on a software rasteriser the web view composites without the GPU and the
// terminal draws with its DOM renderer) and places `__TAVRO_GRAPHICS__` before any script runs.
// A page served over the loopback transport has none and keeps the browser's defaults.

export type GraphicsReason = "hardware" | "software" | "no-device" | "environment" | "unknown";

export interface GraphicsInfo {
  accelerated: boolean;
  reason: GraphicsReason;
  /** The GL renderer's name when the native side read it ("" otherwise). */
  renderer: string;
}

const REASONS: readonly GraphicsReason[] = ["hardware", "software", "no-device", "environment", "unknown"];

/** Reads the injected value; anything malformed counts as not known (accelerated, as before). */
export function readGraphicsInfo(value: unknown): GraphicsInfo {
  const v = typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};
  const reason = REASONS.find((r) => r === v.reason) ?? "unknown";
  return {
    accelerated: typeof v.accelerated === "boolean" ? v.accelerated : true,
    reason,
    renderer: typeof v.renderer === "string" ? v.renderer : "",
  };
}

let cached: GraphicsInfo | null = null;

export function graphicsInfo(): GraphicsInfo {
  cached ??= readGraphicsInfo((globalThis as { __TAVRO_GRAPHICS__?: unknown }).__TAVRO_GRAPHICS__);
  return cached;
}

/** The terminal draws with WebGL: the user's switch is on and the machine has acceleration. */
export function terminalWebglWanted(switchOn: boolean, info: GraphicsInfo = graphicsInfo()): boolean {
  return switchOn && info.accelerated;
}

/** Which line the Terminal settings show under the WebGL switch, and with what. */
export type RendererNote =
  | { key: "webgl"; renderer: string }
  | { key: "switchedOff" | "imageBackground" | "noAcceleration" | "turnedOff" }
  | { key: "software"; renderer: string };

/** The renderer the terminal draws with, and why, as the slots decide it. */
export function terminalRendererNote(switchOn: boolean, imageBackground: boolean, info: GraphicsInfo = graphicsInfo()): RendererNote {
  if (!info.accelerated) {
    if (info.reason === "environment") return { key: "turnedOff" };
    if (info.reason === "software" && info.renderer !== "") return { key: "software", renderer: info.renderer };
    return { key: "noAcceleration" };
  }
  if (!switchOn) return { key: "switchedOff" };
  if (imageBackground) return { key: "imageBackground" };
  return { key: "webgl", renderer: info.renderer };
}
