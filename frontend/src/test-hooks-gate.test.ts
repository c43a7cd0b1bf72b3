import { afterEach, describe, expect, it } from "vitest";
import { testHooksWanted } from "./test-hooks-gate";

const g = globalThis as { __TAVRO_WINDOW__?: unknown };

describe("testHooksWanted", () => {
  afterEach(() => {
    delete g.__TAVRO_WINDOW__;
  });

  it.each([
    ["a loopback page with the mark", "http:", "#test-hooks", true],
    ["the mark beside the token", "http:", "#token=ab12&test-hooks", true],
    ["a loopback page without it", "http:", "#token=ab12", false],
    ["a look-alike mark", "http:", "#test-hooks-please", false],
    ["the window's page, whatever its address says", "tavro:", "#test-hooks", false],
  ])("%s", (_what, protocol, hash, want) => {
    expect(testHooksWanted({ protocol, hash })).toBe(want);
  });

  it("follows the window shell's word in the window", () => {
    g.__TAVRO_WINDOW__ = { label: "main", testHooks: true };
    expect(testHooksWanted({ protocol: "tavro:", hash: "" })).toBe(true);
    g.__TAVRO_WINDOW__ = { label: "main", testHooks: "yes" };
    expect(testHooksWanted({ protocol: "tavro:", hash: "" })).toBe(false);
  });
});
