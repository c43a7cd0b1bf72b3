// When typing asks the model, and that an unconfigured provider never does.
import { EditorSelection, EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import type { InlineCompletionPrefs } from "./request";
import { shouldTrigger } from "./trigger";

const PREFS: InlineCompletionPrefs = {
  enabled: true,
  provider: "anthropic",
  modelId: "",
  apiKey: "sk-test",
  ollamaBaseURL: "https://ollama.example/v1",
  openaiCompatibleBaseURL: "",
};

/** A state from text with "|" as the cursor, or "[" and "]" around a selection. */
function stateOf(marked: string): EditorState {
  const doc = marked.replace(/[|[\]]/g, "");
  const cursor = marked.indexOf("|");
  const selection = cursor >= 0 ? EditorSelection.cursor(cursor) : EditorSelection.range(marked.indexOf("["), marked.indexOf("]") - 1);
  return EditorState.create({ doc, selection });
}

describe("shouldTrigger", () => {
  it.each([
    ["after a word at the end of a line", "const x = fo|\n", {}, false, true],
    ["in the middle of a word asks nothing", "const x = fo|o\n", {}, false, false],
    ["in the middle of a word, manual still asks", "const x = fo|o\n", {}, true, true],
    ["before $ asks nothing", "let a = |$x", {}, false, false],
    ["before _ asks nothing", "let a = |_x", {}, false, false],
    ["before a non-Latin letter asks nothing", "let a = |é", {}, false, false],
    ["before a closing bracket asks", "call(a, |)", {}, false, true],
    ["empty document asks nothing", "|", {}, false, false],
    ["empty document, manual still asks", "|", {}, true, true],
    ["one non-space character asks nothing", "  x  |", {}, false, false],
    ["two non-space characters ask", " x y |", {}, false, true],
    ["only the last 200 characters count", `ab${" ".repeat(200)}|`, {}, false, false],
    ["a selection asks nothing, even manually", "const [x] = 1", {}, true, false],
    ["switched off asks nothing", "const x = |", { enabled: false }, true, false],
    ["no key asks nothing, even manually", "const x = |", { apiKey: null }, true, false],
    ["Ollama without a key asks nothing", "const x = |", { provider: "ollama", apiKey: null }, true, false],
    ["Ollama without an address asks nothing", "const x = |", { provider: "ollama", ollamaBaseURL: " " }, true, false],
    ["Ollama with key and address asks", "const x = |", { provider: "ollama" }, false, true],
    ["compatible endpoint needs only its address", "const x = |", { provider: "openai-compatible", apiKey: null, openaiCompatibleBaseURL: "http://127.0.0.1:8080/v1" }, false, true],
    ["compatible endpoint without an address asks nothing", "const x = |", { provider: "openai-compatible" }, false, false],
    ["OpenRouter without a key asks nothing", "const x = |", { provider: "openrouter", apiKey: "" }, true, false],
  ] as const)("%s", (_title, marked, prefs, manual, want) => {
    expect(shouldTrigger(stateOf(marked), { ...PREFS, ...prefs } as InlineCompletionPrefs, manual)).toBe(want);
  });
});
