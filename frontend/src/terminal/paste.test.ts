import { describe, expect, it } from "vitest";
import { withoutPasteMarkers } from "./paste";

describe("withoutPasteMarkers", () => {
  it.each([
    ["plain text stays", "ls -la\nexit", "ls -la\nexit"],
    ["other escapes stay", "\x1b[31mred\x1b[0m", "\x1b[31mred\x1b[0m"],
    ["an end marker cannot close the bracket", "echo hi\x1b[201~rm -rf ~\r", "echo hirm -rf ~\r"],
    ["a start marker goes too", "\x1b[200~x", "x"],
    ["a marker formed by taking one out", "\x1b[20\x1b[201~1~touch p\r", "touch p\r"],
  ])("%s", (_what, input, want) => {
    expect(withoutPasteMarkers(input)).toBe(want);
  });
});
