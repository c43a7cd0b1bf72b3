import { beforeEach, describe, expect, it, vi } from "vitest";

const state = vi.hoisted(() => ({
  prefs: { backgroundImageId: null as string | null, backgroundKind: "none" },
  writes: [] as Array<[string, unknown]>,
  stored: new Set<string>(),
  importFails: false,
}));

vi.mock("../lib/prefs", () => ({
  prefsStore: { getState: () => state.prefs },
  setBackgroundImageId: async (id: string | null) => {
    state.writes.push(["backgroundImageId", id]);
    state.prefs.backgroundImageId = id;
  },
  setBackgroundKind: async (kind: string) => {
    state.writes.push(["backgroundKind", kind]);
    state.prefs.backgroundKind = kind;
  },
}));

vi.mock("./bg-image-store", () => ({
  importBgImage: async () => {
    if (state.importFails) throw new Error("Images are limited to 30 MB. This one is 31.0 MB.");
    const id = `img-${state.stored.size + 1}`;
    state.stored.add(id);
    return { id, blob: new Blob() };
  },
  deleteBgImage: async (id: string) => {
    if (!state.stored.delete(id)) throw new Error("no such image");
  },
}));

import { chooseWallpaper, removeWallpaper } from "./wallpaper-actions";

beforeEach(() => {
  state.prefs = { backgroundImageId: null, backgroundKind: "none" };
  state.writes = [];
  state.stored = new Set();
  state.importFails = false;
});

const png = new Blob([new Uint8Array(4)], { type: "image/png" });

describe("wallpaper actions", () => {
  it("a new image replaces the previous one, which is deleted after the switch", async () => {
    const first = await chooseWallpaper(png);
    const second = await chooseWallpaper(png);
    expect([...state.stored]).toEqual([second]);
    expect(state.writes).toEqual([
      ["backgroundImageId", first],
      ["backgroundKind", "image"],
      ["backgroundImageId", second],
      ["backgroundKind", "image"],
    ]);
  });

  it("a failed import keeps the current wallpaper and preferences", async () => {
    const first = await chooseWallpaper(png);
    state.writes = [];
    state.importFails = true;
    await expect(chooseWallpaper(png)).rejects.toThrow("Images are limited to 30 MB");
    expect(state.writes).toEqual([]);
    expect([...state.stored]).toEqual([first]);
  });

  it("removing turns the wallpaper off and forgets the image, even one already gone", async () => {
    await chooseWallpaper(png);
    state.stored.clear();
    state.writes = [];
    await removeWallpaper();
    expect(state.writes).toEqual([
      ["backgroundKind", "none"],
      ["backgroundImageId", null],
    ]);
  });
});
