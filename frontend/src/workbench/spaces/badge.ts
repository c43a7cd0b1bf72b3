import type { Space } from "./types";

export const SPACE_COLORS = [
  "oklch(0.62 0.17 254)",
  "oklch(0.60 0.18 296)",
  "oklch(0.65 0.16 162)",
  "oklch(0.74 0.16 78)",
  "oklch(0.64 0.20 18)",
  "oklch(0.68 0.13 212)",
  "oklch(0.68 0.18 44)",
  "oklch(0.66 0.19 350)",
] as const;

/** The space's badge colour; the theme's primary colour without a valid index. */
export function spaceColor(space: Pick<Space, "color">): string {
  const c = space.color;
  return typeof c === "number" && Number.isInteger(c) && c >= 0 && c < SPACE_COLORS.length
    ? SPACE_COLORS[c]!
    : "var(--primary)";
}

/** First character of the trimmed name in upper case; "?" for an empty name. */
export function badgeLetter(name: string): string {
  const first = [...name.trim()][0];
  return first ? first.toUpperCase() : "?";
}
