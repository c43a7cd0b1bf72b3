import { describe, expect, it } from "vitest";
import { fsChangedPaths } from "./fs-changed";

describe("fsChangedPaths", () => {
  it.each<[string, unknown, string[] | null]>([
    ["a batch", { paths: ["/a", "/b/c"] }, ["/a", "/b/c"]],
    ["an empty batch", { paths: [] }, []],
    ["entries that are no text are left out", { paths: ["/a", 5, null, { p: "/x" }, "/b"] }, ["/a", "/b"]],
    ["no list of paths", { paths: "/a" }, null],
    ["no paths at all", {}, null],
    ["a null payload", null, null],
    ["a payload that is a list", ["/a"], null],
    ["a text payload", "/a", null],
  ])("%s", (_, payload, out) => {
    expect(fsChangedPaths(payload)).toEqual(out);
  });
});
