import { describe, expect, it } from "vitest";
import { type WallpaperInput, wallpaperLook } from "./wallpaper";

const base: WallpaperInput = {
  url: "blob:x",
  ready: true,
  animated: false,
  resizing: false,
  hidden: false,
  visibility: 0.5,
  blur: 0,
};

describe("wallpaperLook", () => {
  it("lets visibility set the scrim: 0 hides the image, 1 leaves 0.6", () => {
    expect(wallpaperLook({ ...base, visibility: 0 }).scrimOpacity).toBe(1);
    expect(wallpaperLook({ ...base, visibility: 1 }).scrimOpacity).toBeCloseTo(0.6);
    expect(wallpaperLook({ ...base, visibility: 1 }).surfaceOpacity).toBe(1);
  });

  it("shows nothing until the image is ready", () => {
    const look = wallpaperLook({ ...base, ready: false, visibility: 1 });
    expect(look.surfaceOpacity).toBe(0);
    expect(look.scrimOpacity).toBe(1);
  });

  it("blurs a still image unless the window is resizing", () => {
    expect(wallpaperLook({ ...base, blur: 40 })).toMatchObject({ filter: "blur(40px)", transform: "scale(1.06)" });
    expect(wallpaperLook({ ...base, blur: 40, resizing: true })).toMatchObject({
      filter: "none",
      transform: "translateZ(0)",
      surfaceOpacity: 1,
    });
  });

  it("pauses an animated image while resizing or hidden", () => {
    for (const state of [{ resizing: true }, { hidden: true }]) {
      const look = wallpaperLook({ ...base, animated: true, blur: 10, visibility: 1, ...state });
      expect(look).toMatchObject({ image: "none", surfaceOpacity: 0, scrimOpacity: 1 });
    }
    expect(wallpaperLook({ ...base, animated: true, blur: 10 })).toMatchObject({
      image: 'url("blob:x")',
      filter: "none",
    });
  });
});
