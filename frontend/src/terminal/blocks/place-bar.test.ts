// Where the input bar stands around the prompt: in the blank rows, never over output, dropping its
// chips only when the full bar does not fit.
import { describe, expect, it, vi } from "vitest";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

const { placeBar } = await import("./BlockLayers");

// Rows of 20 px; the cursor's row at 200–220.
const region = (blankAbove: number, blankBelow: number, belowOutput = false) => ({
  rowHeight: 20,
  cursorTop: 200,
  top: 200 - 20 * blankAbove,
  bottom: 220 + 20 * blankBelow,
  belowOutput,
});

describe("the input bar's place", () => {
  it.each([
    ["ends with the cursor's row when it fits above it", region(3, 0), 60, { top: 160, compact: false }],
    ["ends with the cursor's row right under output when it fits there", region(3, 0, true), 80, { top: 140, compact: false }],
    ["reaches below the cursor's row into blank rows there", region(1, 5), 100, { top: 180, compact: false }],
    ["keeps half a row from output that did not end with a line break", region(1, 5, true), 100, { top: 190, compact: false }],
    ["drops its chips to end with the cursor's row", region(1, 0), 60, { top: 190, compact: true }],
    ["without chips and without room starts at the highest blank row", region(0, 0), 80, { top: 200, compact: true }],
  ])("%s", (_name, r, full, expected) => {
    // The chips' row is 30 px of the full height.
    expect(placeBar(r, full, full - 30)).toEqual(expected);
  });
});
