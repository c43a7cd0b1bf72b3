import { afterEach, describe, expect, it, vi } from "vitest";
import { settle, sharedNative as native } from "../../lib/testing/fake-native";

// A stand-in emulator: it parses by appending to `text`, a moment after each write, in order.
vi.mock("@xterm/xterm", () => {
  class Terminal {
    cols = 80;
    rows = 24;
    text = "";
    element: HTMLElement | null = null;
    textarea = document.createElement("textarea");
    options: Record<string, unknown>;
    buffer = { active: { type: "normal" } };
    parser = { registerOscHandler: () => ({ dispose() {} }) };
    constructor(options: Record<string, unknown>) {
      this.options = { ...options };
    }
    loadAddon(addon: { activate?: (t: Terminal) => void }) {
      addon.activate?.(this);
    }
    open(host: HTMLElement) {
      this.element = host;
    }
    attachCustomKeyEventHandler() {}
    onData() {}
    onBinary() {}
    onSelectionChange() {}
    write(data: Uint8Array | string, done?: () => void) {
      setTimeout(() => {
        this.text += typeof data === "string" ? data : new TextDecoder().decode(data);
        done?.();
      }, 0);
    }
    resize(cols: number, rows: number) {
      this.cols = cols;
      this.rows = rows;
    }
    clear() {}
    reset() {
      this.text = "";
    }
    refresh() {}
    focus() {}
    hasSelection() {
      return false;
    }
    getSelection() {
      return "";
    }
    paste() {}
    dispose() {}
  }
  return { Terminal };
});
vi.mock("@xterm/addon-fit", () => ({ FitAddon: class { fit() {} } }));
vi.mock("@xterm/addon-search", () => ({ SearchAddon: class {} }));
vi.mock("@xterm/addon-serialize", () => ({
  SerializeAddon: class {
    term: { text: string } | null = null;
    activate(term: { text: string }) {
      this.term = term;
    }
    serialize() {
      return this.term?.text ?? "";
    }
  },
}));
const links = vi.hoisted(() => ({ handlers: [] as Array<(event: unknown, uri: string) => void> }));
vi.mock("@xterm/addon-web-links", () => ({
  WebLinksAddon: class {
    constructor(handler: (event: unknown, uri: string) => void) {
      links.handlers.push(handler);
    }
  },
}));
vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));
vi.mock("@xterm/addon-webgl", () => ({
  WebglAddon: class {
    constructor() {
      throw new Error("no WebGL here");
    }
  },
}));
vi.mock("@xterm/xterm/css/xterm.css", () => ({}));
vi.mock("../../lib/prefs", () => ({
  prefsStore: {
    getState: () => ({
      backgroundKind: "none",
      backgroundImageId: null,
      terminalFontSize: 13,
      zoomLevel: 1,
      terminalFontFamily: "",
      terminalFontWeight: 400,
      terminalLetterSpacing: 0,
      terminalScrollback: 1000,
      terminalWebglEnabled: false,
      terminalCursorBlink: false,
    }),
    subscribe: () => () => {},
  },
}));

import type { AttachRequest, SlotSnapshot, SlotTenant } from "./slot";
import type { SlotLease } from "./slot-lease";
import { leaseSlot, MAX_SLOTS } from "./slot-pool";
import { loadSerializer } from "./slot-serialize";

interface TestTenant extends SlotTenant {
  name: string;
  lease: SlotLease | null;
  snapshots: SlotSnapshot[];
  pending: boolean[];
}

function tenant(name: string): TestTenant {
  const t: TestTenant = {
    name,
    lease: null,
    snapshots: [],
    pending: [],
    writeToPty() {},
    writeBytesToPty() {},
    resizePty() {},
    kickPty() {},
    // The leaf side's answer to an eviction: let the slot go.
    evict: () => void t.lease?.release(),
    isFocused: () => false,
    isBlocks: () => false,
    isBusy: () => false,
    isVisible: () => t.lease?.showing ?? false,
    storeSnapshot: (snapshot) => void t.snapshots.push(snapshot),
    snapshotPending: (pending) => void t.pending.push(pending),
    requeueOutput() {},
  };
  return t;
}

function request(): AttachRequest {
  return {
    container: document.body.appendChild(document.createElement("div")),
    snapshot: null,
    altScreen: false,
    drainRing: () => {},
    discardRing: () => {},
    shellExited: false,
    cols: 80,
    rows: 24,
    registerOsc: () => [],
  };
}

function lease(t: TestTenant): SlotLease {
  t.lease = leaseSlot(t, request(), t.lease);
  return t.lease;
}

const parsed = () => new Promise((resolve) => setTimeout(resolve, 5));
const screen = (l: SlotLease) => (l.term as unknown as { text: string } | null)?.text ?? null;

afterEach(() => {
  for (const el of [...document.body.children]) el.remove();
});

describe("slot leases", () => {
  it("a released lease keeps its screen and output until another leaf needs the slot, then answers gone", async () => {
    const leaves = Array.from({ length: MAX_SLOTS }, (_, i) => tenant(`leaf${i}`));
    const leases = leaves.map(lease);
    expect(new Set(leases.map((l) => l.slot)).size).toBe(MAX_SLOTS);
    await parsed();
    // The pool asked for the serialize add-on with its second emulator; a save needs it there.
    await loadSerializer();

    const first = leases[0]!;
    expect(first.write("hello")).toBe(true);
    await parsed();
    expect(first.release()).toEqual({ cols: 80, rows: 24, altScreen: false });
    expect(first.showing).toBe(false);
    expect(first.gone).toBe(false);
    // Kept: output still reaches the emulator, and taking it back is the same lease.
    expect(first.write(" again")).toBe(true);
    expect(lease(leaves[0]!)).toBe(first);
    expect(first.showing).toBe(true);
    await parsed();
    expect(screen(first)).toContain("hello again");

    // The pool is full: a sixth leaf takes the slot of the one that let go.
    first.release();
    const sixth = tenant("leaf5");
    const taken = lease(sixth);
    expect(taken.slot).not.toBeNull();
    expect(first.gone).toBe(true);
    expect(first.write("lost")).toBe(false);
    expect(first.term).toBeNull();
    expect(first.release()).toBeNull();
    await parsed();
    // Its screen was saved for it before the emulator changed hands.
    expect(leaves[0]!.pending).toEqual([true, false]);
    expect(leaves[0]!.snapshots.map((s) => s.snapshot)).toEqual([expect.stringContaining("hello again")]);

    // Coming back, it gets a new lease on another slot.
    const back = lease(leaves[0]!);
    expect(back).not.toBe(first);
    expect(back.showing).toBe(true);
    for (const t of [...leaves, sixth]) t.lease?.destroy();
  });

  it("a slot handed to another leaf takes its keys: a block pane at its prompt had turned them off for its input bar", async () => {
    const leaves = Array.from({ length: MAX_SLOTS }, (_, i) => tenant(`leaf${i}`));
    const leases = leaves.map(lease);
    const slot = leases[0]!.slot!;
    slot.term.textarea!.disabled = true;
    leases[0]!.release();
    const plain = tenant("plain");
    expect(lease(plain).slot).toBe(slot);
    expect(slot.term.textarea!.disabled).toBe(false);
    for (const t of [...leaves, plain]) t.lease?.destroy();
  });

  it("opens an address Ctrl+clicked in the output through the window shell's opener; a plain click does not", async () => {
    native.commands.set("plugin:opener|open_url", () => null);
    const t = tenant("links");
    lease(t);
    const handler = links.handlers.at(-1)!;
    handler({ ctrlKey: false }, "https://example.org/plain");
    handler({ ctrlKey: true }, "https://example.org/a?b=1");
    await settle();
    expect(native.calls).toEqual([["plugin:opener|open_url", { url: "https://example.org/a?b=1" }]]);
    t.lease?.destroy();
  });

  it("a destroyed lease is gone and its slot leaves the pool", async () => {
    const t = tenant("solo");
    const l = lease(t);
    const slot = l.slot!;
    l.destroy();
    expect(l.gone).toBe(true);
    expect(l.renderer()).toBeNull();
    expect(slot.host.isConnected).toBe(false);
    expect(lease(t)).not.toBe(l);
    t.lease?.destroy();
  });
});
