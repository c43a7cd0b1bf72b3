import { describe, expect, it } from "vitest";
import { resolveEditorTheme } from "./editor-themes";
import { findTheme, listAllThemes, resolveMode } from "./resolve";
import type { Theme } from "./types";

const customNord: Theme = { id: "nord", name: "My Nord", variants: { light: { colors: { background: "#fff" } } } };
const unknownEditor: Theme = {
  id: "odd",
  name: "Odd",
  editorTheme: { light: "no-such-theme", dark: "no-such-theme" },
  variants: { dark: { colors: { background: "#000" } } },
};
const lightEntryOnly: Theme = { id: "lit", name: "Lit", editorTheme: { light: "solarized-light" }, variants: { light: {} } };

describe("theme lookup", () => {
  it("prefers a custom theme over the built-in of the same id; both stay listed", () => {
    expect(findTheme("nord", [customNord])).toBe(customNord);
    expect(findTheme("nord", [])?.name).toBe("Nord");
    expect(listAllThemes([customNord]).filter((t) => t.id === "nord").map((t) => t.name)).toEqual(["Nord", "My Nord"]);
  });

  it("falls back to Tavro Flame for an unknown id", () => {
    expect(findTheme("deleted-theme", [customNord])?.id).toBe("tavro-flame");
  });
});

describe("resolveMode", () => {
  const cases: Array<[Parameters<typeof resolveMode>, string]> = [
    [["system", true], "dark"],
    [["system", false], "light"],
    [["light", true], "light"],
    [["dark", false], "dark"],
  ];
  for (const [args, expected] of cases) it(`${args.join(", ")} → ${expected}`, () => expect(resolveMode(...args)).toBe(expected));
});

describe("resolveEditorTheme", () => {
  const cases: Array<[string, Parameters<typeof resolveEditorTheme>, string]> = [
    ["a fixed choice is kept", ["dracula", "nord", [], "light"], "dracula"],
    ["the mode's entry", ["auto", "gruvbox", [], "light"], "github-light"],
    ["the dark entry of a dark-only theme in light mode", ["auto", "tokyo-night", [], "light"], "tokyo-night"],
    ["the light entry when there is no other", ["auto", "lit", [lightEntryOnly], "dark"], "solarized-light"],
    ["an unknown editor theme in light mode", ["auto", "odd", [unknownEditor], "light"], "github-light"],
    ["an unknown editor theme in dark mode", ["auto", "odd", [unknownEditor], "dark"], "atomone"],
    ["a custom theme without entries hiding a built-in", ["auto", "nord", [customNord], "dark"], "atomone"],
    ["an unknown theme id follows Tavro Flame", ["auto", "gone", [], "light"], "github-light"],
  ];
  for (const [what, args, expected] of cases) it(what, () => expect(resolveEditorTheme(...args)).toBe(expected));
});
