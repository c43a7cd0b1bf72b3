import { describe, expect, it } from "vitest";
import { type GuardKey, isNavigationKey } from "./page-guards";

const key = (k: Partial<GuardKey>): GuardKey => ({
  key: "a",
  altKey: false,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  editable: false,
  ...k,
});

describe("isNavigationKey", () => {
  it.each([
    [{ key: "Backspace" }, true],
    [{ key: "Backspace", editable: true }, false],
    [{ key: "ArrowLeft", altKey: true }, true],
    [{ key: "ArrowRight", altKey: true, editable: true }, true],
    [{ key: "ArrowLeft", altKey: true, ctrlKey: true }, false],
    [{ key: "ArrowLeft" }, false],
    [{ key: "BrowserBack" }, true],
    [{ key: "BrowserForward", editable: true }, true],
    [{ key: "v", ctrlKey: true, shiftKey: true }, false],
  ])("%o -> %s", (k, stopped) => {
    expect(isNavigationKey(key(k))).toBe(stopped);
  });
});
