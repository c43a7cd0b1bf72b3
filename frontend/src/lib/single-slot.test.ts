import { describe, expect, it } from "vitest";
import { singleSlot } from "./single-slot";

describe("a single-slot hook", () => {
  it("gives the fallback until provided and after it is given up", () => {
    const slot = singleSlot("the test hook", "none");
    expect(slot.get()).toBe("none");
    const release = slot.provide("one");
    expect(slot.get()).toBe("one");
    release();
    expect(slot.get()).toBe("none");
  });

  it("refuses a second provider while the first holds it, and keeps the first", () => {
    const slot = singleSlot("the test hook", "none");
    const release = slot.provide("one");
    expect(() => slot.provide("two")).toThrow("the test hook is already provided");
    expect(slot.get()).toBe("one");
    release();
    slot.provide("two");
    expect(slot.get()).toBe("two");
  });

  it("lets a stale release leave a later provider in place", () => {
    const slot = singleSlot("the test hook", "none");
    const first = slot.provide("one");
    first();
    slot.provide("two");
    first();
    expect(slot.get()).toBe("two");
  });
});
