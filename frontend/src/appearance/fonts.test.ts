import { describe, expect, it } from "vitest";
import { BASE_MONO_STACK, detectMonoFontFamilyIn, type FontInterface, resolveMonoFontFamily } from "./fonts";
import { eachAnswer } from "../lib/testing/cases";

function fontsWith(installed: string[], throwing: string[] = []): FontInterface & { asked: string[] } {
  const asked: string[] = [];
  return {
    asked,
    check(font: string) {
      asked.push(font);
      const family = /^12px "(.*)"$/.exec(font)?.[1] ?? "";
      if (throwing.includes(family)) throw new SyntaxError("bad font");
      return installed.includes(family);
    },
    load: () => Promise.resolve([]),
  };
}

describe("resolveMonoFontFamily", () => {
  eachAnswer("%j gives %j", resolveMonoFontFamily, [
    ["Cascadia Code", `"Cascadia Code", ${BASE_MONO_STACK}`],
    ["  Cascadia Code  ", `"Cascadia Code", ${BASE_MONO_STACK}`],
    [`"Fira Code"`, `"Fira Code", ${BASE_MONO_STACK}`],
    [`'Fira' Code"`, `"Fira Code", ${BASE_MONO_STACK}`],
    [`"Iosevka", monospace`, `"Iosevka", monospace, ${BASE_MONO_STACK}`],
    ["Menlo,Monaco", `Menlo,Monaco, ${BASE_MONO_STACK}`],
  ]);

  it("falls back to the detected list when empty or blank", () => {
    // The test page has no installed Nerd Font: the base stack.
    expect(resolveMonoFontFamily("")).toBe(BASE_MONO_STACK);
    expect(resolveMonoFontFamily("   ")).toBe(BASE_MONO_STACK);
    expect(resolveMonoFontFamily(null)).toBe(BASE_MONO_STACK);
  });
});

describe("detectMonoFontFamilyIn", () => {
  it("takes the first installed Nerd Font in list order, checked at 12px", () => {
    const fonts = fontsWith(["Hack Nerd Font", "FiraCode Nerd Font"]);
    expect(detectMonoFontFamilyIn(fonts)).toBe(`"FiraCode Nerd Font", ${BASE_MONO_STACK}`);
    expect(fonts.asked).toEqual([
      '12px "JetBrainsMono Nerd Font"',
      '12px "JetBrainsMono Nerd Font Mono"',
      '12px "JetBrainsMonoNL Nerd Font"',
      '12px "FiraCode Nerd Font"',
    ]);
  });

  it("counts a throwing check as not installed", () => {
    const fonts = fontsWith(["JetBrainsMono Nerd Font", "Hasklug Nerd Font"], ["JetBrainsMono Nerd Font"]);
    expect(detectMonoFontFamilyIn(fonts)).toBe(`"Hasklug Nerd Font", ${BASE_MONO_STACK}`);
  });

  it("gives the base stack without a font interface or without a Nerd Font", () => {
    expect(detectMonoFontFamilyIn(undefined)).toBe(BASE_MONO_STACK);
    expect(detectMonoFontFamilyIn(fontsWith([]))).toBe(BASE_MONO_STACK);
  });
});
