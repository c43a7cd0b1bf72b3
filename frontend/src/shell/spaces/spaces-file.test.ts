import { expect, it, vi } from "vitest";

const calls: [string, unknown][] = [];
vi.mock("../../ipc", () => ({
  invoke: vi.fn(async (cmd: string, args: unknown) => {
    calls.push([cmd, args]);
    return cmd === "plugin:store|load" ? 7 : [];
  }),
  listen: vi.fn(async () => () => {}),
  emit: vi.fn(async () => {}),
}));

it("opens tavro-spaces.json without defaults, saved 500 ms after a change", async () => {
  const { spacesFile } = await import("./spaces-store");
  await spacesFile().entries();
  await spacesFile().set("activeId", "default");
  expect(calls).toEqual([
    ["plugin:store|load", { path: "tavro-spaces.json", options: { defaults: {}, autoSave: 500 } }],
    ["plugin:store|entries", { rid: 7 }],
    ["plugin:store|set", { rid: 7, key: "activeId", value: "default" }],
  ]);
});
