import { describe, expect, it } from "vitest";
import { clampZoom, zoomBiggerFrom, zoomInFrom, zoomOutFrom, zoomPercent, zoomSmallerFrom } from "./zoom-math";

describe("zoom rounding", () => {
  it.each([
    // [step, from, to]
    ["in", 1, 1.1],
    ["in", 1.95, 2],
    ["in", 2, 2],
    ["in", 0.7, 0.8],
    ["out", 0.55, 0.5],
    ["out", 0.5, 0.5],
    ["out", 1.3, 1.2],
    ["out", 2.4, 2],
    ["smaller", 1, 0.95],
    ["smaller", 0.52, 0.5],
    ["smaller", 0.5, 0.5],
    ["bigger", 1.15, 1.2],
    ["bigger", 1.97, 2],
    ["bigger", 2, 2],
  ] as const)("%s from %d gives %d", (step, from, to) => {
    const fn = { in: zoomInFrom, out: zoomOutFrom, smaller: zoomSmallerFrom, bigger: zoomBiggerFrom }[step];
    expect(fn(from)).toBe(to);
  });

  it("keeps repeated steps on hundredths", () => {
    let z = 0.5;
    for (let i = 0; i < 7; i++) z = zoomInFrom(z);
    expect(z).toBe(1.2);
    let s = 1;
    for (let i = 0; i < 3; i++) s = zoomBiggerFrom(s);
    expect(s).toBe(1.15);
  });

  it("bounds the result", () => {
    expect(clampZoom(0.1)).toBe(0.5);
    expect(clampZoom(9)).toBe(2);
  });

  it("shows a rounded percentage", () => {
    expect(zoomPercent(1.15)).toBe("115%");
    expect(zoomPercent(0.5)).toBe("50%");
  });
});
