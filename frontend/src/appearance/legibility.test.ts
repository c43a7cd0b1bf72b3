import { describe, expect, it } from "vitest";
import { blendBehindText, contrastRatio, isLegible, type Rgb } from "./legibility";

const BLACK: Rgb = [0, 0, 0];
const WHITE: Rgb = [255, 255, 255];

describe("legibility", () => {
  it("measures WCAG 2 contrast", () => {
    expect(contrastRatio(BLACK, WHITE)).toBeCloseTo(21);
    expect(contrastRatio(WHITE, BLACK)).toBeCloseTo(21);
    expect(contrastRatio([119, 119, 119], WHITE)).toBeCloseTo(4.48, 2);
  });

  it("blends the scrim over the image average by visibility", () => {
    expect(blendBehindText(BLACK, WHITE, 0)).toEqual(BLACK);
    expect(blendBehindText(BLACK, WHITE, 1).map(Math.round)).toEqual([102, 102, 102]);
  });

  it.each([
    // dark theme, light text, a bright wallpaper: fine when faint, hard to read when strong
    { average: WHITE, visibility: 0.2, legible: true },
    { average: WHITE, visibility: 1, legible: false },
    // a dark wallpaper never hurts light text
    { average: [20, 20, 30] as Rgb, visibility: 1, legible: true },
    // unknown average: counts as legible
    { average: null, visibility: 1, legible: true },
  ])("average $average at visibility $visibility: legible $legible", ({ average, visibility, legible }) => {
    expect(isLegible({ average, background: [20, 22, 24], foreground: [241, 244, 244], visibility })).toBe(legible);
  });
});
