import type { StreamParser } from "@codemirror/language";
import { describe, expect, it } from "vitest";
import { highlightCode, legacyClasses, normalizeLanguage, shellKind, streamTokens } from "./highlight";

describe("code card languages", () => {
  it.each([
    ["JavaScript", "js"], ["mjs", "js"], ["typescript", "ts"], ["rs", "rust"], ["py", "python"], ["md", "markdown"],
    ["htm", "html"], ["cxx", "cpp"], ["h", "c"], ["cs", "csharp"], ["kts", "kotlin"], ["objc", "objectivec"],
    ["yml", "yaml"], ["gemspec", "ruby"], ["pl", "perl"], ["hs", "haskell"], ["docker", "dockerfile"],
    ["conf", "nginx"], ["patch", "diff"], ["Go", "go"], ["zig", "zig"],
  ])("%s → %s", (tag, language) => expect(normalizeLanguage(tag)).toBe(language));

  it.each([
    ["sh", "bash"], ["ZSH", "bash"], ["shellscript", "bash"], ["ps1", "powershell"], ["ps", "powershell"],
    ["batch", "cmd"], ["python", null],
  ])("shell %s → %s", (tag, kind) => expect(shellKind(tag)).toBe(kind));

  it.each([
    ["variable", "tok-variableName"], ["variable-2", "tok-variableName"], ["def", "tok-definition tok-variableName"],
    ["property", "tok-propertyName"], ["type", "tok-typeName"], ["builtin", "tok-name"], ["tag", "tok-tagName"],
    ["attribute", "tok-attributeName"], ["qualifier", "tok-modifier"], ["header", "tok-heading"], ["string-2", "tok-string"],
    ["keyword", "tok-keyword"], ["atom", "tok-atom"], ["comment", "tok-comment"], ["meta-", "tok-meta"],
    ["string strong", "tok-string tok-strong"], [null, ""],
  ])("legacy style %s → %s", (style, cls) => expect(legacyClasses(style)).toBe(cls));
});

describe("highlighting", () => {
  it.each([
    ["ts", "const answer: number = 42; // note", ["tok-keyword", "tok-number", "tok-comment"]],
    ["python", "def f():\n    return 'x'", ["tok-keyword", "tok-string"]],
    ["yaml", "# c\nkey: 'value'", ["tok-comment", "tok-atom", "tok-string"]],
    ["diff", "+added\n-removed", ["tok-inserted", "tok-deleted"]],
  ])("%s with the editor's classes", async (language, text, classes) => {
    const tokens = (await highlightCode(text, language))!;
    expect(tokens.map((t) => t.text).join("")).toBe(text);
    const seen = new Set(tokens.flatMap((t) => t.cls.split(" ")));
    for (const cls of classes) expect(seen).toContain(cls);
  });

  it("an unknown language has no tokens", async () => {
    expect(await highlightCode("x", "zig")).toBeNull();
  });

  it("a legacy mode that throws or stalls skips one character and goes on; blank lines reach it", () => {
    const blanks: number[] = [];
    const mode: StreamParser<{ n: number }> = {
      startState: () => ({ n: 0 }),
      blankLine: (state) => void blanks.push(state.n),
      token(stream, state) {
        state.n += 1;
        const ch = stream.peek();
        if (ch === "!") throw new Error("bad");
        if (ch === "?") return null; // does not advance
        stream.next();
        return "keyword";
      },
    };
    const tokens = streamTokens("a!b\n\nc?d", mode as StreamParser<unknown>);
    expect(tokens.map((t) => t.text).join("")).toBe("a!b\n\nc?d");
    expect(tokens.filter((t) => t.text === "!" || t.text === "?").map((t) => t.cls)).toEqual(["", ""]);
    expect(tokens.find((t) => t.text.includes("d"))!.cls).toBe("tok-keyword");
    expect(blanks).toHaveLength(1);
  });
});
