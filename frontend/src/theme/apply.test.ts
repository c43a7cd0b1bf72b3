import { afterEach, describe, expect, it } from "vitest";
import { ANSI_PROPERTIES, appliedThemeId, applyModeClass, applyTheme, MANAGED_PROPERTIES } from "./apply";
import { listBuiltinThemes } from "./builtin-themes";
import { findTheme } from "./resolve";
import type { ResolvedMode, Theme } from "./types";
import { validateTheme } from "./validate";

/** Every inline property of an element, as a map. */
function inlineProps(el: HTMLElement): Record<string, string> {
  const out: Record<string, string> = {};
  for (let i = 0; i < el.style.length; i++) {
    const name = el.style.item(i);
    out[name] = el.style.getPropertyValue(name);
  }
  return out;
}

// Custom themes that set few properties, so a leftover of a fuller theme would show.
const sparse: Theme = {
  id: "sparse",
  name: "Sparse",
  variants: { dark: { colors: { background: "#010101" }, terminal: { cursor: "#020202", ansi: [] } } },
};
const lightOnly: Theme = {
  id: "light-only",
  name: "Light only",
  variants: {
    light: {
      colors: { background: "#fefefe", radius: "12px" },
      terminal: { background: "#fdfdfd", ansi: Array.from({ length: 16 }, (_, i) => `#0000${(i + 16).toString(16)}`) },
    },
  },
};
const emptyColors: Theme = {
  id: "empty-colors",
  name: "Empty colours",
  variants: { dark: { colors: {}, terminal: { cursor: "#ff0000" } } },
};

const themes: Theme[] = [...listBuiltinThemes(), sparse, lightOnly, emptyColors];
const modes: ResolvedMode[] = ["light", "dark"];

afterEach(() => {
  document.documentElement.removeAttribute("style");
  document.documentElement.className = "";
});

describe("applyTheme", () => {
  it("has 48 managed properties", () => {
    expect(new Set(MANAGED_PROPERTIES).size).toBe(48);
    expect(MANAGED_PROPERTIES).toContain("--sidebar-primary-foreground");
    expect(ANSI_PROPERTIES[8]).toBe("--terminal-ansi-bright-black");
  });

  // Switching from any theme to any other leaves exactly what painting the second one on a clean
  // element gives: nothing of the first survives.
  for (const mode of modes) {
    for (const from of themes) {
      it(`${from.id} → each theme (${mode}) leaves no residue`, () => {
        for (const to of themes) {
          const clean = document.createElement("div");
          applyTheme(clean, to, mode);
          const expected = inlineProps(clean);

          const root = document.createElement("div");
          root.style.setProperty("--app-zoom", "1.5");
          applyTheme(root, from, mode);
          applyTheme(root, to, mode);
          expect(inlineProps(root), `${from.id} → ${to.id}`).toEqual({ ...expected, "--app-zoom": "1.5" });
        }
      });
    }
  }

  it("Tavro Default clears every property and the record", () => {
    const root = document.documentElement;
    applyTheme(root, findTheme("tavro-flame", []), "dark");
    // 27 slots, cursor, cursor accent, selection and 16 ANSI colours.
    expect(Object.keys(inlineProps(root))).toHaveLength(46);
    expect(appliedThemeId(root)).toBe("tavro-flame");
    applyTheme(root, findTheme("tavro-default", []), "dark");
    expect(inlineProps(root)).toEqual({});
    expect(appliedThemeId(root)).toBeNull();
  });

  it("leaves foreign properties alone when nothing is applied", () => {
    const root = document.createElement("div");
    root.style.setProperty("--background", "red"); // not ours: nothing recorded
    applyTheme(root, emptyColors, "dark");
    expect(root.style.getPropertyValue("--background")).toBe("red");
  });

  it("a variant with empty colours counts as no theme: its terminal colours are not applied", () => {
    const root = document.createElement("div");
    applyTheme(root, findTheme("nord", []), "dark");
    applyTheme(root, emptyColors, "dark");
    expect(inlineProps(root)).toEqual({});
  });

  it("paints the dark variant of a dark-only theme in light mode, and a light-only theme in dark mode", () => {
    const root = document.createElement("div");
    applyTheme(root, findTheme("tokyo-night", []), "light");
    expect(root.style.getPropertyValue("--background")).toBe("#1a1b26");
    expect(root.style.getPropertyValue("--ring")).toBe("#7aa2f7");
    applyTheme(root, lightOnly, "dark");
    expect(root.style.getPropertyValue("--background")).toBe("#fefefe");
    expect(root.style.getPropertyValue("--radius")).toBe("12px");
    expect(root.style.getPropertyValue("--terminal-background")).toBe("#fdfdfd");
    expect(root.style.getPropertyValue("--terminal-ansi-bright-white")).toBe("#00001f");
  });

  it("skips empty terminal values", () => {
    const root = document.createElement("div");
    applyTheme(root, { id: "t", name: "T", variants: { dark: { colors: { background: "#000" }, terminal: { cursor: "" } } } }, "dark");
    expect(root.style.getPropertyValue("--terminal-cursor")).toBe("");
  });
});

describe("applyModeClass", () => {
  it("keeps exactly one of light and dark", () => {
    const root = document.documentElement;
    root.classList.add("light", "dark", "other");
    applyModeClass(root, "dark");
    expect([...root.classList].sort()).toEqual(["dark", "other"]);
    applyModeClass(root, "light");
    expect([...root.classList].sort()).toEqual(["light", "other"]);
  });
});

describe("built-in themes", () => {
  it("are nine valid themes in list order with full palettes", () => {
    const list = listBuiltinThemes();
    expect(list.map((t) => t.id)).toEqual([
      "tavro-default",
      "tavro-flame",
      "claude",
      "kanagawa",
      "catppuccin",
      "tokyo-night",
      "rose-pine",
      "gruvbox",
      "nord",
    ]);
    for (const theme of list) {
      expect(validateTheme(theme).ok, theme.id).toBe(true);
      if (theme.id === "tavro-default") continue;
      for (const variant of Object.values(theme.variants)) {
        // Every colour slot but radius, and no terminal background or foreground.
        expect(Object.keys(variant.colors ?? {}).filter((k) => k !== "radius"), theme.id).toHaveLength(26);
        expect(variant.terminal?.ansi, theme.id).toHaveLength(16);
        expect(variant.terminal?.background).toBeUndefined();
        expect(variant.terminal?.foreground).toBeUndefined();
      }
    }
  });

  it("keep the two exceptions to the derived slots", () => {
    const nord = findTheme("nord", [])!.variants.dark!.colors!;
    expect([nord.foreground, nord.sidebarForeground, nord.cardForeground, nord.secondaryForeground]).toEqual([
      "#d8dee9",
      "#d8dee9",
      "#eceff4",
      "#eceff4",
    ]);
    const tokyo = findTheme("tokyo-night", [])!.variants;
    expect(tokyo.light).toBeUndefined();
    expect(tokyo.dark!.colors!.primary).toBe("#c0caf5");
    expect(tokyo.dark!.colors!.sidebarRing).toBe("#7aa2f7");
  });
});
