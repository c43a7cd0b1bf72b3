import { describe, expect, it } from "vitest";
import { parseThemeText, validateTheme } from "./validate";

const ID_ERROR = "id must be a kebab-case string (a-z, 0-9, -)";
const ansi16 = Array.from({ length: 16 }, () => "#000");

function theme(overrides: Record<string, unknown> = {}): Record<string, unknown> {
  return { id: "my-theme", name: "Mine", variants: { dark: { colors: { background: "#000" } } }, ...overrides };
}

function dark(variant: unknown) {
  return theme({ variants: { dark: variant } });
}

describe("validateTheme refuses with the first failing rule", () => {
  const cases: Array<[string, unknown, string]> = [
    ["null", null, "Theme must be a JSON object"],
    ["an array", [theme()], "Theme must be a JSON object"],
    ["a one-character id", theme({ id: "a" }), ID_ERROR],
    ["an upper-case id", theme({ id: "My-theme" }), ID_ERROR],
    ["an id beginning with a dash", theme({ id: "-theme" }), ID_ERROR],
    ["a 65-character id", theme({ id: "a".repeat(65) }), ID_ERROR],
    ["an id with a dot", theme({ id: "../x" }), ID_ERROR],
    ["a numeric id", theme({ id: 42 }), ID_ERROR],
    ["a name of blanks", theme({ name: "   " }), "name must be a non-empty string"],
    ["the id before the name", theme({ id: "A", name: "" }), ID_ERROR],
    ["variants as an array", theme({ variants: [] }), "variants must be an object"],
    ["no variant", theme({ variants: {} }), "variants must contain at least one of: light, dark"],
    ["a null variant", theme({ variants: { light: null } }), "variants.light must be an object"],
    ["light before dark", theme({ variants: { dark: 1, light: 2 } }), "variants.light must be an object"],
    ["colours as a string", dark({ colors: "red" }), "variants.dark.colors must be an object"],
    ["terminal not an object before a bad colour key", dark({ colors: { x: "1" }, terminal: [] }), "variants.dark.terminal must be an object"],
    ["a colour key in the wrong case", dark({ colors: { sidebarprimary: "#fff" } }), "variants.dark.colors.sidebarprimary is not a recognized color key"],
    ["keys before values", dark({ colors: { background: "", bogus: "#fff" } }), "variants.dark.colors.bogus is not a recognized color key"],
    ["an empty colour", dark({ colors: { background: "" } }), "variants.dark.colors.background must be a non-empty string"],
    ["a numeric colour", dark({ colors: { ring: 3 } }), "variants.dark.colors.ring must be a non-empty string"],
    ["a numeric terminal cursor", dark({ terminal: { cursor: 1 } }), "variants.dark.terminal.cursor must be a string"],
    ["background checked before selection", dark({ terminal: { selection: 1, background: 2 } }), "variants.dark.terminal.background must be a string"],
    ["15 ANSI colours", dark({ terminal: { ansi: ansi16.slice(1) } }), "variants.dark.terminal.ansi must be an array of 16 strings"],
    ["ANSI as an object", dark({ terminal: { ansi: {} } }), "variants.dark.terminal.ansi must be an array of 16 strings"],
    [
      "a non-string ANSI entry",
      dark({ terminal: { ansi: ansi16.map((c, i) => (i === 3 || i === 9 ? null : c)) } }),
      "variants.dark.terminal.ansi[3] must be a string",
    ],
  ];
  for (const [what, value, error] of cases) {
    it(what, () => expect(validateTheme(value)).toEqual({ ok: false, error }));
  }
});

describe("validateTheme accepts and normalises", () => {
  it("a 64-character id and a two-character one", () => {
    expect(validateTheme(theme({ id: "a".repeat(64) })).ok).toBe(true);
    expect(validateTheme(theme({ id: "a1" })).ok).toBe(true);
  });

  it("trims the name, drops unknown fields and keeps the known ones", () => {
    const result = validateTheme({
      id: "nord",
      name: "  My Nord  ",
      description: "d",
      author: "me",
      extra: true,
      editorTheme: { light: "github-light", dark: 7, other: "x" },
      variants: {
        dark: { colors: { radius: "12px" }, terminal: { cursor: "", ansi: ansi16, bold: "#fff" }, more: 1 },
        sepia: {},
      },
    });
    expect(result).toEqual({
      ok: true,
      theme: {
        id: "nord",
        name: "My Nord",
        description: "d",
        author: "me",
        editorTheme: { light: "github-light" },
        variants: { dark: { colors: { radius: "12px" }, terminal: { cursor: "", ansi: ansi16 } } },
      },
    });
  });

  it("gives empty colours and terminal to a variant without them, and drops an editorTheme without texts", () => {
    const result = validateTheme(theme({ variants: { light: {} }, editorTheme: { light: 1 }, author: 5 }));
    expect(result).toEqual({
      ok: true,
      theme: { id: "my-theme", name: "Mine", variants: { light: { colors: {}, terminal: {} } } },
    });
  });
});

describe("parseThemeText", () => {
  it("reports the parser's message for broken JSON", () => {
    const result = parseThemeText("{ nope");
    expect(result.ok).toBe(false);
    if (!result.ok) expect(result.error).not.toBe("");
  });

  it("validates what it parsed", () => {
    expect(parseThemeText("[]")).toEqual({ ok: false, error: "Theme must be a JSON object" });
    expect(parseThemeText(JSON.stringify(theme())).ok).toBe(true);
  });
});
