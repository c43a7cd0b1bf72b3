// The active terminal pane is framed in the theme's primary colour: in every built-in theme that
// colour must stand out from the background as a non-text mark does (3:1). Themes that leave the
// two out use the stylesheet's own, near black on white and near white on black.
import { describe, expect, it } from "vitest";
import { listBuiltinThemes } from "./builtin-themes";

function luminance(hex: string): number {
  const h = hex.replace("#", "");
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16) / 255).map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
}

function contrast(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi! + 0.05) / (lo! + 0.05);
}

const cases = listBuiltinThemes().flatMap((theme) =>
  (["light", "dark"] as const).flatMap((mode) => {
    const c = theme.variants[mode]?.colors;
    return c?.primary && c.background ? [{ id: `${theme.id} ${mode}`, primary: c.primary, background: c.background }] : [];
  }),
);

describe("the active pane's mark", () => {
  it("has themes to check", () => expect(cases.length).toBeGreaterThan(10));
  it.each(cases)("$id: primary against background is at least 3:1", ({ primary, background }) => {
    expect(contrast(primary, background)).toBeGreaterThanOrEqual(3);
  });
});
