import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFrameStore } from "./frame-store";
import {
  DOCK_WIDTH_KEY,
  type KeyValueStorage,
  SIDEBAR_COLLAPSED_KEY,
  SIDEBAR_VIEW_KEY,
  SIDEBAR_WIDTH_KEY,
  readDockWidth,
  readSidebarCollapsed,
  readSidebarView,
  readSidebarWidth,
} from "./storage";

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  const storage: KeyValueStorage = {
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
  };
  return { storage, data };
}

describe("stored frame values", () => {
  it.each([
    [null, 240],
    ["1000", 480],
    ["abc", 240],
    ["201.5", 201],
    ["90", 130],
    ["300px", 300],
  ])("sidebar width %s reads as %i", (text, width) => {
    const { storage } = memoryStorage(text === null ? {} : { [SIDEBAR_WIDTH_KEY]: text });
    expect(readSidebarWidth(storage)).toBe(width);
  });

  it.each([
    [null, 280],
    ["100", 280],
    ["500.6", 501],
    ["9999", 760],
    ["1000", 760],
    ["x", 280],
    ["abc", 280],
  ])("dock width %s reads as %i", (text, width) => {
    const { storage } = memoryStorage(text === null ? {} : { [DOCK_WIDTH_KEY]: text });
    expect(readDockWidth(storage)).toBe(width);
  });

  it("reads the flags with their defaults, and survives a storage that throws", () => {
    const { storage } = memoryStorage({ [SIDEBAR_COLLAPSED_KEY]: "1", [SIDEBAR_VIEW_KEY]: "source-control" });
    expect(readSidebarCollapsed(storage)).toBe(true);
    expect(readSidebarView(storage)).toBe("source-control");
    const broken: KeyValueStorage = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("denied");
      },
    };
    expect(readSidebarCollapsed(broken)).toBe(false);
    expect(readSidebarView(broken)).toBe("explorer");
    expect(readSidebarWidth(broken)).toBe(240);
    expect(() => createFrameStore(() => broken).getState().toggleSidebar()).not.toThrow();
  });
});

describe("frame store", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("dragging the sidebar shut stores collapsed without overwriting the width", () => {
    const { storage, data } = memoryStorage({ [SIDEBAR_WIDTH_KEY]: "220" });
    const store = createFrameStore(() => storage);
    store.getState().sidebarResized(0);
    vi.advanceTimersByTime(500);
    expect(data.get(SIDEBAR_COLLAPSED_KEY)).toBe("1");
    expect(data.get(SIDEBAR_WIDTH_KEY)).toBe("220");
    // Opening again uses the remembered width.
    store.getState().toggleSidebar();
    expect(store.getState()).toMatchObject({ sidebarCollapsed: false, sidebarWidth: 220 });
    expect(data.get(SIDEBAR_COLLAPSED_KEY)).toBe("0");
  });

  it("writes a width 200 ms after the last resize, and not after dispose", () => {
    const { storage, data } = memoryStorage();
    const store = createFrameStore(() => storage);
    store.getState().sidebarResized(250.5);
    vi.advanceTimersByTime(150);
    store.getState().sidebarResized(260.25);
    vi.advanceTimersByTime(150);
    expect(data.has(SIDEBAR_WIDTH_KEY)).toBe(false);
    vi.advanceTimersByTime(60);
    expect(data.get(SIDEBAR_WIDTH_KEY)).toBe("260.25");
    // The collapsed flag is written only on a change.
    expect(data.has(SIDEBAR_COLLAPSED_KEY)).toBe(false);

    store.getState().dockResized(1000);
    store.getState().dispose();
    vi.advanceTimersByTime(500);
    expect(data.has(DOCK_WIDTH_KEY)).toBe(false);
    expect(store.getState().dockWidth).toBe(760);
  });

  it.each([
    // collapsed, shown view, asked view -> collapsed after, view after
    [true, "explorer", "source-control", false, "source-control"],
    [false, "explorer", "explorer", true, "explorer"],
    [false, "explorer", "source-control", false, "source-control"],
  ] as const)("showing a view (collapsed %s, on %s, asking %s)", (collapsed, view, asked, after, afterView) => {
    const { storage, data } = memoryStorage({
      [SIDEBAR_COLLAPSED_KEY]: collapsed ? "1" : "0",
      [SIDEBAR_VIEW_KEY]: view,
    });
    const store = createFrameStore(() => storage);
    store.getState().showSidebarView(asked);
    expect(store.getState().sidebarCollapsed).toBe(after);
    expect(store.getState().sidebarView).toBe(afterView);
    expect(data.get(SIDEBAR_VIEW_KEY)).toBe(afterView);
  });

  it("keeps the dock mounted for its closing animation", () => {
    const { storage } = memoryStorage();
    const store = createFrameStore(() => storage);
    store.getState().toggleDock();
    expect(store.getState()).toMatchObject({ dockOpen: true, dockMounted: true });
    store.getState().toggleDock();
    expect(store.getState()).toMatchObject({ dockOpen: false, dockMounted: true });
    vi.advanceTimersByTime(199);
    expect(store.getState().dockMounted).toBe(true);
    vi.advanceTimersByTime(1);
    expect(store.getState().dockMounted).toBe(false);
  });
});
