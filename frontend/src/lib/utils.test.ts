import { describe, expect, it } from "vitest";
import { cn, errorText, isMarkdownPath } from "./utils";
import { eachAnswer } from "./testing/cases";

describe("cn", () => {
  it.each<[string, Parameters<typeof cn>, string]>([
    ["joins and drops falsy parts", ["a", false, null, undefined, 0, "b"], "a b"],
    ["takes object and array forms", [{ a: true, b: false }, ["c", ["d"]]], "a c d"],
    ["the last of two conflicting utilities wins", ["px-2 py-1", "px-4"], "py-1 px-4"],
    ["conflicts across conditional parts", ["text-sm", { "text-lg": true }], "text-lg"],
    ["keeps utilities that do not conflict", ["bg-red-500", "text-red-500"], "bg-red-500 text-red-500"],
    ["variants conflict only within the same variant", ["hover:bg-red-500 bg-blue-500", "hover:bg-green-500"], "bg-blue-500 hover:bg-green-500"],
  ])("%s", (_, args, out) => {
    expect(cn(...args)).toBe(out);
  });
});

describe("errorText", () => {
  it.each<[string, unknown, string | undefined, string]>([
    ["a command's text as it is", "no session", undefined, "no session"],
    ["an empty text is still a text", "", "fallback", ""],
    ["an Error's message", new Error("boom"), undefined, "boom"],
    ["an object with a text message", { message: "bad" }, undefined, "bad"],
    ["an object with a non-text message", { message: 42 }, undefined, "Unknown error"],
    ["null", null, undefined, "Unknown error"],
    ["a number", 7, "Unknown source control error", "Unknown source control error"],
  ])("%s", (_, error, fallback, out) => {
    expect(errorText(error, fallback)).toBe(out);
  });
});

describe("isMarkdownPath", () => {
  eachAnswer("%s: %s", isMarkdownPath, [
    ["README.md", true],
    ["docs/Guide.MARKDOWN", true],
    ["page.mdx", true],
    ["notes.md.bak", false],
    ["md", false],
    ["file.mdown", false],
  ]);
});
