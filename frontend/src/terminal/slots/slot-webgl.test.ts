import { describe, expect, it, vi } from "vitest";

// The renderer's module, counted: it must load once, on the first slot that wants it.
const webgl = vi.hoisted(() => ({ loads: 0, made: 0 }));
vi.mock("@xterm/addon-webgl", () => {
  webgl.loads++;
  return {
    WebglAddon: class {
      constructor() {
        webgl.made++;
      }
      onContextLoss() {}
      dispose() {}
    },
  };
});
vi.mock("../../lib/graphics", () => ({ terminalWebglWanted: (on: boolean) => on }));
vi.mock("../emulator-options", () => ({ prefs: () => ({ terminalWebglEnabled: true }), imageBackground: () => false }));
const refreshed = vi.hoisted(() => [] as unknown[]);
vi.mock("./slot", () => ({ refreshAll: (slot: unknown) => void refreshed.push(slot) }));

import type { Slot } from "./slot";
import { enableWebgl } from "./slot-webgl";

function slot(): Slot {
  const host = document.createElement("div");
  return {
    webglAddon: null,
    webglCanvases: [],
    webglRetryTimer: null,
    host,
    current: {},
    parked: false,
    term: { element: host, loadAddon: vi.fn() },
  } as unknown as Slot;
}

describe("the WebGL renderer of a slot", () => {
  it("loads its code on first use, then draws the slots that still show a leaf", async () => {
    expect(webgl.loads).toBe(0);
    const shown = slot();
    const released = slot();
    enableWebgl(shown);
    enableWebgl(released);
    // Nothing yet: the code is on its way.
    expect(shown.webglAddon).toBeNull();
    released.current = null;
    await vi.dynamicImportSettled();
    await vi.waitFor(() => expect(shown.webglAddon).not.toBeNull());
    expect(webgl.loads).toBe(1);
    expect(shown.term.loadAddon).toHaveBeenCalledWith(shown.webglAddon);
    expect(refreshed).toEqual([shown]);
    // The slot that let its leaf go meanwhile gets none.
    expect(released.webglAddon).toBeNull();

    // Loaded once: the next slot gets its renderer at once.
    const next = slot();
    enableWebgl(next);
    expect(next.webglAddon).not.toBeNull();
    expect(webgl.loads).toBe(1);
    expect(webgl.made).toBe(2);
  });
});
