// The inline first-paint script of both pages, run as written on a fresh document.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { Window } from "happy-dom";
import { describe, expect, it } from "vitest";

const frontend = resolve(__dirname, "../..");

/** The text of every inline (src-less) script element of a page. */
function inlineScripts(page: string): string[] {
  const html = readFileSync(resolve(frontend, page), "utf8");
  return [...html.matchAll(/<script(\s[^>]*)?>([\s\S]*?)<\/script>/gi)]
    .filter((m) => !/\ssrc\s*=/i.test(m[1] ?? ""))
    .map((m) => m[2] ?? "");
}

const [script] = inlineScripts("index.html");

function firstPaint(shadow: string | null, systemDark: boolean, storageFails = false) {
  const win = new Window({ url: "tavro://localhost/" });
  const storage = storageFails
    ? {
        getItem() {
          throw new Error("SecurityError");
        },
      }
    : win.localStorage;
  if (shadow !== null) win.localStorage.setItem("tavro-ui-theme-shadow", shadow);
  const matchMedia = (query: string) => ({ matches: query === "(prefers-color-scheme: dark)" && systemDark });
  const root = win.document.documentElement;
  // Runs the page's text with the globals it reads.
  new Function("window", "document", "localStorage", script!)({ matchMedia }, win.document, storage);
  const result = { classes: [...root.classList], background: root.style.backgroundColor };
  win.close();
  return result;
}

const DARK = "#0a0a0a";
const LIGHT = "#ffffff";
const colour = (value: string) => (value === "rgb(10, 10, 10)" ? DARK : value === "rgb(255, 255, 255)" ? LIGHT : value);

describe("first-paint script", () => {
  it("is the one inline script, the same in both pages", () => {
    expect(inlineScripts("index.html")).toHaveLength(1);
    expect(inlineScripts("settings.html")).toEqual(inlineScripts("index.html"));
  });

  it.each([
    { shadow: null, systemDark: true, mode: "dark", bg: DARK },
    { shadow: null, systemDark: false, mode: "light", bg: LIGHT },
    { shadow: "light", systemDark: true, mode: "light", bg: LIGHT },
    { shadow: "dark", systemDark: false, mode: "dark", bg: DARK },
    { shadow: "system", systemDark: true, mode: "dark", bg: DARK },
    { shadow: "system", systemDark: false, mode: "light", bg: LIGHT },
    { shadow: "sepia", systemDark: true, mode: "dark", bg: DARK },
  ])("shadow $shadow with a dark system $systemDark paints $mode", ({ shadow, systemDark, mode, bg }) => {
    const painted = firstPaint(shadow, systemDark);
    expect(painted.classes).toEqual([mode]);
    expect(colour(painted.background)).toBe(bg);
  });

  it("starts without class and colour when storage throws", () => {
    expect(firstPaint(null, true, true)).toEqual({ classes: [], background: "" });
  });
});
