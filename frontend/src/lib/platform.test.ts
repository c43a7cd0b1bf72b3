import { afterEach, describe, expect, it, vi } from "vitest";
import { platformFromNavigator, platformValues } from "./platform";
import { eachAnswer } from "./testing/cases";

describe("platformValues", () => {
  it.each([
    // name, mac, windows, linux, chrome, mod label, mod name, shift, Ctrl Shift P
    ["linux", false, false, true, true, "Ctrl", "ctrl", "Shift", "Ctrl+Shift+P"],
    ["windows", false, true, false, true, "Ctrl", "ctrl", "Shift", "Ctrl+Shift+P"],
    ["macos", true, false, false, false, "⌘", "meta", "⇧", "CtrlShiftP"],
    ["freebsd", false, false, false, true, "Ctrl", "ctrl", "Shift", "Ctrl+Shift+P"],
    // unreadable OS information: no own window chrome, Windows labels
    ["", false, false, false, false, "Ctrl", "ctrl", "Shift", "Ctrl+Shift+P"],
  ])("%j", (name, mac, win, linux, chrome, modLabel, modName, shift, joined) => {
    const p = platformValues(name);
    expect([p.isMac, p.isWindows, p.isLinux, p.drawsWindowChrome]).toEqual([mac, win, linux, chrome]);
    expect([p.modKeyLabel, p.modKeyName, p.shiftKeyLabel]).toEqual([modLabel, modName, shift]);
    expect(p.formatShortcut("Ctrl", "Shift", "P")).toBe(joined);
  });

  it("formats macOS shortcuts from its own labels", () => {
    const mac = platformValues("macos");
    expect(mac.formatShortcut(mac.modKeyLabel, mac.shiftKeyLabel, "P")).toBe("⌘⇧P");
  });
});

describe("platform detection", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  eachAnswer("browser platform %j is %j", platformFromNavigator, [
    ["Linux x86_64", "linux"],
    ["Linux", "linux"],
    ["MacIntel", "macos"],
    ["macOS", "macos"],
    ["Win32", "windows"],
    ["Windows", "windows"],
    ["", ""],
    ["iPhone", ""],
  ]);

  it("prefers the values the native side placed in the page", async () => {
    vi.stubGlobal("__TAVRO_OS__", { platform: "linux", arch: "aarch64" });
    vi.stubGlobal("navigator", { platform: "MacIntel" });
    const p = await import("./platform");
    expect([p.platformName, p.isLinux, p.drawsWindowChrome, p.modKeyLabel]).toEqual(["linux", true, true, "Ctrl"]);
    expect(p.platformArch()).toBe("aarch64");
  });

  it("falls back to the browser's report over the loopback transport", async () => {
    vi.stubGlobal("navigator", { userAgentData: { platform: "macOS" }, platform: "Linux x86_64" });
    const p = await import("./platform");
    expect([p.platformName, p.isMac, p.drawsWindowChrome, p.formatShortcut("⌘", "K")]).toEqual(["macos", true, false, "⌘K"]);
    expect(p.platformArch()).toBe("");
  });

  it("injected values without a platform give the empty name", async () => {
    vi.stubGlobal("__TAVRO_OS__", {});
    const p = await import("./platform");
    expect([p.platformName, p.drawsWindowChrome, p.modKeyLabel]).toEqual(["", false, "Ctrl"]);
  });
});
