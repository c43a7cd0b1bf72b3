// What a model's answer becomes before it is shown: one row per rule, in the order they apply.
import { describe, expect, it } from "vitest";
import { cleanCompletion, unwrapAnswer } from "./clean";
import { buildUserPrompt, FIM_SYSTEM_PROMPT } from "./prompt";

const TEN_LINES = Array.from({ length: 10 }, (_, i) => `line${i}`).join("\n");

describe("cleanCompletion", () => {
  it.each([
    ["empty answer", "", "const a = ", ";", ""],
    ["repeated word start: fun + function", "function greet() {", "export fun", "", "ction greet() {"],
    ["repeated word end only", "ableName = 1", "const vari", "", "ableName = 1"],
    ["no word before the cursor keeps the answer", "foo()", "x = ", "", "foo()"],
    ["10 lines cut to 6", TEN_LINES, "", "", TEN_LINES.split("\n").slice(0, 6).join("\n")],
    ["suffix overlap dropped", "foo(a, b));", "call(", ");", "foo(a, b)"],
    ["whole suffix repeated", "1;\n}", "  return ", "1;\n}", ""],
    ["brace then indented answer goes on a new line", "  return 1;\n}", "function f() {", "", "\n  return 1;\n}"],
    ["brace then a multi-line answer without indent", "a: 1,\nb: 2", "const o = {", "", "\na: 1,\nb: 2"],
    ["arrow then leading space goes on a new line", " x + 1", "const f = (x) =>", "", "\n x + 1"],
    ["brace then a one-line answer stays on the line", "}", "function f() {", "", "}"],
    ["answer equal to the line prefix is empty", "  const total = 0;", "  const total = 0;", "", ""],
    ["answer repeating the line prefix after trim is empty", "let a", "\n  let a", "", ""],
    ["white-space line prefix is not repeated", "    return x;", "f() {\n    ", "\n}", "return x;"],
    ["trailing white space removed", "x + 1  \n\n", "const y = ", "", "x + 1"],
    ["fenced answer unwrapped", "```ts\nfoo(1)\n```", "x = ", "", "foo(1)"],
    ["cursor mark dropped", "<|cursor|>bar()", "x = ", "", "bar()"],
  ])("%s", (_title, answer, prefix, suffix, want) => {
    expect(cleanCompletion(answer, prefix, suffix)).toBe(want);
  });
});

describe("unwrapAnswer", () => {
  it.each([
    ["```\nfoo\n```", "foo"],
    ["```typescript\nfoo\nbar\n```\n", "foo\nbar"],
    ["<|cursor|>foo", "foo"],
    ["```js\n<|cursor|>foo\n```", "foo"],
    // Two blocks are no single wrapped answer.
    ["```\na\n```\ntext\n```\nb\n```", "```\na\n```\ntext\n```\nb\n```"],
    ["text ```\nfoo\n```", "text ```\nfoo\n```"],
  ])("%j → %j", (answer, want) => {
    expect(unwrapAnswer(answer)).toBe(want);
  });
});

describe("prompts", () => {
  it("the system prompt opens with the task and closes on five worked examples", () => {
    expect(FIM_SYSTEM_PROMPT.startsWith("You perform fill-in-the-middle code completion.")).toBe(true);
    expect(FIM_SYSTEM_PROMPT.match(/^OUTPUT:/gm)).toHaveLength(5);
  });

  it("the user prompt names file and language, and cuts prefix and suffix", () => {
    const prompt = buildUserPrompt({ prefix: `${"p".repeat(2500)}END`, suffix: `START${"s".repeat(1500)}`, path: "/w/a.ts", language: "ts" });
    const lines = prompt.split("\n");
    expect(lines.slice(0, 5)).toEqual(["File: /w/a.ts", "Language: ts", "", "PREFIX:", "<<<"]);
    expect(lines[5]).toHaveLength(2000);
    expect(lines[5]!.endsWith("END")).toBe(true);
    expect(lines.slice(6, 10)).toEqual([">>>", "", "SUFFIX:", "<<<"]);
    expect(lines[10]).toHaveLength(1000);
    expect(lines[10]!.startsWith("START")).toBe(true);
    expect(lines.slice(11)).toEqual([">>>", "", "Output the text to insert at the cursor."]);
  });

  it("without file and language the prompt starts with the prefix", () => {
    expect(buildUserPrompt({ prefix: "a", suffix: "b", path: null, language: null })).toBe(
      "PREFIX:\n<<<\na\n>>>\n\nSUFFIX:\n<<<\nb\n>>>\n\nOutput the text to insert at the cursor.",
    );
  });
});
