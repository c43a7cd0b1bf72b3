import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  CUSTOM_THEMES_CHANGED_EVENT,
  CUSTOM_THEMES_FILE,
  loadCustomThemes,
  onCustomThemesChanged,
  removeCustomTheme,
  saveCustomTheme,
} from "./custom-themes";
import type { Theme } from "./types";
import { sharedNative as fake } from "../lib/testing/fake-native";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

function theme(id: string, name = id): Theme {
  return { id, name, variants: { dark: { colors: { background: "#000" }, terminal: {} } } };
}

function stored(): unknown {
  return fake.data(CUSTOM_THEMES_FILE).themes;
}

beforeEach(() => fake.reset());

describe("custom theme list", () => {
  it("opens its own store file with empty defaults and a 200 ms auto-save", async () => {
    await loadCustomThemes();
    expect(fake.calls.find(([cmd]) => cmd === "plugin:store|load")?.[1]).toEqual({
      path: "tavro-custom-themes.json",
      options: { defaults: {}, autoSave: 200 },
    });
  });

  it("reads a missing or non-array value as empty, and leaves out entries that are not themes", async () => {
    expect(await loadCustomThemes()).toEqual([]);
    fake.seed(CUSTOM_THEMES_FILE, { themes: { a: 1 } });
    expect(await loadCustomThemes()).toEqual([]);
    fake.seed(CUSTOM_THEMES_FILE, { themes: [theme("good"), 5, { id: "Bad", name: "x", variants: {} }] });
    expect((await loadCustomThemes()).map((t) => t.id)).toEqual(["good"]);
  });

  it("saves by id, moving a replaced theme to the end, and announces every write", async () => {
    await saveCustomTheme(theme("one"));
    await saveCustomTheme(theme("two"));
    await saveCustomTheme(theme("one", "One again"));
    expect((stored() as Theme[]).map((t) => [t.id, t.name])).toEqual([
      ["two", "two"],
      ["one", "One again"],
    ]);
    expect(fake.emitted).toEqual([
      [CUSTOM_THEMES_CHANGED_EVENT, null],
      [CUSTOM_THEMES_CHANGED_EVENT, null],
      [CUSTOM_THEMES_CHANGED_EVENT, null],
    ]);
    const order = fake.calls.map(([cmd]) => cmd).filter((cmd) => cmd.startsWith("plugin:store|") && cmd !== "plugin:store|load");
    expect(order.slice(-3)).toEqual(["plugin:store|get", "plugin:store|set", "plugin:store|save"]);
  });

  it("keeps every one of several saves started together", async () => {
    await Promise.all([saveCustomTheme(theme("a")), saveCustomTheme(theme("b")), saveCustomTheme(theme("c"))]);
    expect((stored() as Theme[]).map((t) => t.id)).toEqual(["a", "b", "c"]);
  });

  it("keeps entries it cannot read when it writes", async () => {
    fake.seed(CUSTOM_THEMES_FILE, { themes: ["junk", theme("x")] });
    await saveCustomTheme(theme("y"));
    expect((stored() as unknown[]).length).toBe(3);
  });

  it("removes only an existing id, and writes nothing otherwise", async () => {
    await saveCustomTheme(theme("a"));
    await saveCustomTheme(theme("b"));
    fake.emitted.length = 0;
    await removeCustomTheme("missing");
    expect(fake.emitted).toEqual([]);
    await removeCustomTheme("a");
    expect((stored() as Theme[]).map((t) => t.id)).toEqual(["b"]);
    expect(fake.emitted).toEqual([[CUSTOM_THEMES_CHANGED_EVENT, null]]);
  });
});

describe("onCustomThemesChanged", () => {
  it("calls back on the list's store key and on the broadcast, and stops when asked", async () => {
    const callback = vi.fn();
    const stop = onCustomThemesChanged(callback);
    await Promise.resolve();
    await Promise.resolve();
    fake.deliver("store://change", { path: CUSTOM_THEMES_FILE, key: "themes", value: [], exists: true });
    fake.deliver("store://change", { path: CUSTOM_THEMES_FILE, key: "other", value: 1, exists: true });
    fake.deliver("store://change", { path: "tavro-settings.json", key: "themes", value: [], exists: true });
    fake.deliver(CUSTOM_THEMES_CHANGED_EVENT, null);
    expect(callback).toHaveBeenCalledTimes(2);
    stop();
    fake.deliver(CUSTOM_THEMES_CHANGED_EVENT, null);
    expect(callback).toHaveBeenCalledTimes(2);
    expect(fake.listenerCount(CUSTOM_THEMES_CHANGED_EVENT)).toBe(0);
    expect(fake.listenerCount("store://change")).toBe(0);
  });

  it("drops listeners that are set up after it was stopped", async () => {
    const stop = onCustomThemesChanged(vi.fn());
    stop();
    await Promise.resolve();
    await Promise.resolve();
    expect(fake.listenerCount(CUSTOM_THEMES_CHANGED_EVENT)).toBe(0);
  });
});
