// The WebGL renderer of a slot: loaded while its pane shows, dropped (with its GL context) when idle.
import type { WebglAddon } from "@xterm/addon-webgl";
import { terminalWebglWanted } from "../../lib/graphics";
import { imageBackground, prefs } from "../emulator-options";
import { refreshAll, type Slot } from "./slot";

const WEBGL_RETRY_MS = 250;
const WEBGL_DROP_MS = 30_000;

// The renderer's code (about 110 KB) loads the first time a slot wants it: a window that draws
// without a GPU never does, and one that does has its first frame from the DOM renderer meanwhile.
let webglModule: typeof import("@xterm/addon-webgl") | null = null;
let webglLoading: Promise<void> | null = null;

export function enableWebgl(slot: Slot): void {
  if (slot.webglAddon !== null || !slot.term.element) return;
  if (!terminalWebglWanted(prefs().terminalWebglEnabled) || imageBackground()) return;
  if (webglModule === null) {
    webglLoading ??= import("@xterm/addon-webgl").then(
      (m) => {
        webglModule = m;
      },
      (err: unknown) => {
        webglLoading = null;
        console.warn("[tavro-webgl] unavailable:", err);
      },
    );
    void webglLoading.then(() => {
      if (webglModule === null || slot.current === null || slot.parked) return;
      enableWebgl(slot);
      if (slot.webglAddon !== null) refreshAll(slot);
    });
    return;
  }
  const { WebglAddon } = webglModule;
  const before = new Set(slot.host.querySelectorAll("canvas"));
  let addon: WebglAddon | null = null;
  try {
    addon = new WebglAddon();
    const loaded = addon;
    loaded.onContextLoss(() => {
      if (slot.webglAddon !== loaded) return;
      dropWebgl(slot);
      if (slot.webglRetryTimer !== null) clearTimeout(slot.webglRetryTimer);
      slot.webglRetryTimer = setTimeout(() => {
        slot.webglRetryTimer = null;
        if (slot.current !== null && !slot.parked && terminalWebglWanted(prefs().terminalWebglEnabled)) {
          enableWebgl(slot);
          refreshAll(slot);
        }
      }, WEBGL_RETRY_MS);
    });
    slot.term.loadAddon(loaded);
    slot.webglAddon = loaded;
    slot.webglCanvases = [...slot.host.querySelectorAll("canvas")].filter((c) => !before.has(c));
  } catch (err) {
    console.warn("[tavro-webgl] unavailable:", err);
    try {
      addon?.dispose();
    } catch {
      // never activated
    }
    slot.webglAddon = null;
    slot.webglCanvases = [];
  }
}

export function dropWebgl(slot: Slot): void {
  const addon = slot.webglAddon;
  if (addon === null) return;
  for (const canvas of slot.webglCanvases) {
    try {
      const gl = (canvas.getContext("webgl2") ?? canvas.getContext("webgl")) as WebGLRenderingContext | null;
      if (gl && !gl.isContextLost()) gl.getExtension("WEBGL_lose_context")?.loseContext();
      canvas.width = 0;
      canvas.height = 0;
    } catch {
      // the canvas is gone already
    }
  }
  try {
    addon.dispose();
  } catch (err) {
    console.warn("[tavro-webgl] dispose failed:", err);
  }
  slot.webglAddon = null;
  slot.webglCanvases = [];
}

export function scheduleWebglDrop(slot: Slot): void {
  if (slot.webglReapTimer !== null) clearTimeout(slot.webglReapTimer);
  slot.webglReapTimer = setTimeout(() => {
    slot.webglReapTimer = null;
    if (slot.current === null || slot.parked) dropWebgl(slot);
  }, WEBGL_DROP_MS);
}
