import { act } from "react";
import { setupReactRoot } from "../test/react-root";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { create } from "zustand";

const mocks = vi.hoisted(() => ({
  shadow: { active: false, imageId: null as string | null },
  images: new Map<string, Blob>(),
}));

vi.mock("../lib/prefs", () => ({
  prefsStore: create(() => ({
    hydrated: false,
    backgroundKind: "none",
    backgroundImageId: null as string | null,
    backgroundOpacity: 1,
    backgroundBlur: 0,
  })),
  readBackgroundShadow: () => mocks.shadow,
}));

vi.mock("./bg-image-store", () => ({
  getBgImage: async (id: string) => mocks.images.get(id) ?? null,
}));

import { prefsStore } from "../lib/prefs";
import { WallpaperLayer } from "./wallpaper-layer";


const dom = setupReactRoot();

beforeEach(() => {
  mocks.shadow = { active: false, imageId: null };
  mocks.images = new Map([["still", new Blob([new Uint8Array(4)], { type: "image/jpeg" })]]);
  prefsStore.setState({ hydrated: false, backgroundKind: "none", backgroundImageId: null });
});


/** Lets the image load and the next animation frame pass. */
async function settle() {
  for (let i = 0; i < 3; i++) await act(() => new Promise((r) => setTimeout(r, 20)));
}

const layers = () => [...document.body.querySelectorAll(".tavro-bg-surface, .tavro-bg-scrim")] as HTMLElement[];
const wallpaperOn = () => document.documentElement.getAttribute("data-wallpaper");

describe("WallpaperLayer", () => {
  it("draws the shadowed image before the preferences load, then follows them", async () => {
    mocks.shadow = { active: true, imageId: "still" };
    act(() => dom.root.render(<WallpaperLayer />));
    await settle();
    expect(wallpaperOn()).toBe("on");
    const [surface, scrim] = layers();
    expect(surface!.getAttribute("aria-hidden")).toBe("true");
    expect(surface!.style.backgroundImage).toMatch(/^url\("?blob:/);
    expect(surface!.style.opacity).toBe("1");
    expect(scrim!.style.opacity).toBe("0.6");

    // The loaded preferences say: no wallpaper.
    act(() => prefsStore.setState({ hydrated: true, backgroundKind: "none", backgroundImageId: "still" }));
    await settle();
    expect(layers()).toEqual([]);
    expect(wallpaperOn()).toBeNull();
  });

  it("draws nothing and raises no error for an id without an image", async () => {
    prefsStore.setState({ hydrated: true, backgroundKind: "image", backgroundImageId: "gone" });
    act(() => dom.root.render(<WallpaperLayer />));
    await settle();
    expect(wallpaperOn()).toBeNull();
    const [surface, scrim] = layers();
    expect(surface!.style.opacity).toBe("0");
    expect(scrim!.style.opacity).toBe("1");
  });

  it("revokes the object URL and clears the mark when it goes", async () => {
    const revoke = vi.spyOn(URL, "revokeObjectURL");
    prefsStore.setState({ hydrated: true, backgroundKind: "image", backgroundImageId: "still" });
    act(() => dom.root.render(<WallpaperLayer />));
    await settle();
    expect(wallpaperOn()).toBe("on");
    act(() => dom.root.render(<></>));
    expect(wallpaperOn()).toBeNull();
    expect(revoke).toHaveBeenCalledOnce();
  });
});
