import { expect, it, vi } from "vitest";
import { sharedNative as native } from "../../lib/testing/fake-native";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

it("opens tavro-spaces.json without defaults, saved 500 ms after a change", async () => {
  const { spacesFile } = await import("./spaces-store");
  await spacesFile().entries();
  await spacesFile().set("activeId", "default");
  // The first file of a fresh fake native side.
  const rid = 1;
  expect(native.calls).toEqual([
    ["plugin:store|load", { path: "tavro-spaces.json", options: { defaults: {}, autoSave: 500 } }],
    ["plugin:store|entries", { rid }],
    ["plugin:store|set", { rid, key: "activeId", value: "default" }],
  ]);
  expect(native.data("tavro-spaces.json")).toEqual({ activeId: "default" });
});
