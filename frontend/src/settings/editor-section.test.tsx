// The Editor settings section: its field rules, the custom-server dialog and the server rows.
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { settle, sharedNative as native } from "../lib/testing/fake-native";
import { setupReactRoot } from "../test/react-root";
import { eachAnswer } from "../lib/testing/cases";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

const { customServerFrom, normalizeDelay, parseExtensions, withCustomServer, EMPTY_FIELDS } = await import("./editor-section-model");
const { EditorSection } = await import("./sections/EditorSection");
const { prefsStore, setLspActivation, setLspCustomServers } = await import("../lib/prefs");
const { useLspStore } = await import("../editor/lsp/store");

describe("delay field", () => {
  eachAnswer("%j → %j", normalizeDelay, [
    ["50", 100],
    ["70000", 60000],
    ["1234.6", 1235],
    ["abc", null],
    ["", null],
    ["Infinity", null],
  ]);
});

describe("custom server dialog", () => {
  it("parses extensions and falls back to the first one as the language id", () => {
    expect(parseExtensions(".Zig, ZON, ,")).toEqual(["zig", "zon"]);
    expect(customServerFrom({ ...EMPTY_FIELDS, name: " Zig ", command: " zls ", args: "  --stdio   -v ", extensions: ".Zig, ZON, ", rootMarkers: "build.zig, , build.zig.zon" })).toEqual({
      id: "custom-zls",
      name: "Zig",
      command: "zls",
      args: ["--stdio", "-v"],
      languages: { zig: "zig", zon: "zig" },
      rootMarkers: ["build.zig", "build.zig.zon"],
    });
  });
  it.each([
    [{ name: "", command: "zls", extensions: "zig" }],
    [{ name: "Zig", command: " ", extensions: "zig" }],
    [{ name: "Zig", command: "zls", extensions: " , ." }],
  ])("stays disabled for %j", (fields) => {
    expect(customServerFrom({ ...EMPTY_FIELDS, ...fields })).toBeNull();
  });
  it("replaces a server with the same command", () => {
    const a = customServerFrom({ ...EMPTY_FIELDS, name: "A", command: "zls", extensions: "zig" })!;
    const b = customServerFrom({ ...EMPTY_FIELDS, name: "B", command: "zls", extensions: "zon" })!;
    const other = customServerFrom({ ...EMPTY_FIELDS, name: "O", command: "other", extensions: "o" })!;
    expect(withCustomServer([a, other], b).map((s) => s.name)).toEqual(["O", "B"]);
  });
});

describe("the section", () => {
  const dom = setupReactRoot();
  beforeEach(async () => {
    native.reset();
    native.commands.set("lsp_detect", (args) => (args.command === "clangd" ? "/usr/bin/clangd" : null));
    useLspStore.setState({ detected: {} });
    // The store loads once per page and then follows the file's changes.
    await prefsStore.getState().init();
    prefsStore.setState({ autocompleteEnabled: false, lspActivation: {}, lspCustomServers: [] });
  });

  it("offers the suggestions switch in Editing; provider and model only while it is on", async () => {
    await act(async () => dom.root.render(<EditorSection />));
    const text = dom.container.textContent ?? "";
    expect(text).toContain("Word wrap");
    expect(text).toContain("Suggest as I type");
    expect(text).toContain("Tavro suggests the rest of a line as you type. Needs an AI provider connected.");
    expect(dom.container.querySelector('[aria-label="Provider"], [aria-label="Model"]')).toBeNull();
    await act(async () => (dom.container.querySelector('[role="switch"][aria-label="Suggest as I type"]') as HTMLButtonElement).click());
    await act(() => settle(20));
    expect(prefsStore.getState().autocompleteEnabled).toBe(true);
    expect(dom.container.querySelector('[aria-label="Provider"]')).not.toBeNull();
    expect(dom.container.querySelector('[aria-label="Model"]')).not.toBeNull();
  });

  it("lists every server with its detection, and turning a built-in off dismisses it", async () => {
    await act(async () => {
      await setLspActivation("clangd", "enabled");
      await settle();
    });
    await act(async () => dom.root.render(<EditorSection />));
    await act(async () => (dom.container.querySelector("[data-testid=\"editor-advanced\"]") as HTMLButtonElement).click());
    await act(async () => {
      for (let i = 0; i < 10; i++) await Promise.resolve();
    });
    const text = dom.container.textContent ?? "";
    expect(text).toContain("clangd (c, h, cpp, hpp, cc) - /usr/bin/clangd");
    expect(text).toContain("gopls (go) - not found on PATH");
    const clangd = dom.container.querySelector('[data-testid="lsp-server-clangd"]')!;
    const toggle = clangd.querySelector('[role="switch"]') as HTMLButtonElement;
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    await act(async () => toggle.click());
    await act(() => settle(20));
    expect(prefsStore.getState().lspActivation).toEqual({ clangd: "dismissed" });
  });
  it("removing a custom server also forgets its activation", async () => {
    const zls = customServerFrom({ ...EMPTY_FIELDS, name: "Zig", command: "zls", extensions: "zig" })!;
    await act(async () => {
      await setLspCustomServers([zls]);
      await setLspActivation(zls.id, "enabled");
      await setLspActivation("clangd", "enabled");
      await settle();
    });
    await act(async () => dom.root.render(<EditorSection />));
    await act(async () => (dom.container.querySelector('[data-testid="editor-advanced"]') as HTMLButtonElement).click());
    const row = dom.container.querySelector('[data-testid="lsp-server-custom-zls"]')!;
    expect(row.textContent).toContain("zls (zig) - ");
    // Built-in rows have no remove button.
    expect(dom.container.querySelector('[data-testid="lsp-server-clangd"] [aria-label="Remove server"]')).toBeNull();
    await act(async () => (row.querySelector('[aria-label="Remove server"]') as HTMLButtonElement).click());
    await act(() => settle(20));
    expect(prefsStore.getState().lspCustomServers).toEqual([]);
    expect(prefsStore.getState().lspActivation).toEqual({ clangd: "enabled" });
  });
});
