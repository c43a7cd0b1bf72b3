// Inline completion in a real editor view: when it asks, what supersedes a request, how the
// ghost follows typing, the accept keys and the answer cache. The model is the SDK's mock.
import { indentWithTab } from "@codemirror/commands";
import { autocompletion, closeCompletion, completionStatus, startCompletion } from "@codemirror/autocomplete";
import { EditorSelection, EditorState, type Extension } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import type { LanguageModelV3CallOptions, LanguageModelV3GenerateResult } from "@ai-sdk/provider";
import { MockLanguageModelV3 } from "ai/test";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { CompletionCache } from "./cache";
import { inlineCompletion } from "./extension";
import { ghostField, nextPiece } from "./ghost";
import type { InlineCompletionPrefs } from "./request";

interface Pending {
  options: LanguageModelV3CallOptions;
  answer: (text: string) => void;
  fail: (error: Error) => void;
}
const pending = vi.hoisted(() => [] as Pending[]);
const built = vi.hoisted(() => [] as unknown[][]);

function result(text: string): LanguageModelV3GenerateResult {
  return {
    content: [{ type: "text", text }],
    finishReason: { unified: "stop", raw: undefined },
    usage: {
      inputTokens: { total: 1, noCache: 1, cacheRead: 0, cacheWrite: 0 },
      outputTokens: { total: 1, text: 1, reasoning: 0 },
    },
    warnings: [],
  };
}

vi.mock("../../models/build", () => ({
  buildLanguageModel: async (...args: unknown[]) => {
    built.push(args);
    return new MockLanguageModelV3({
      doGenerate: (options) =>
        new Promise((resolve, reject) => pending.push({ options, answer: (text) => resolve(result(text)), fail: reject })),
    });
  },
}));
vi.mock("../../models/catalog", () => ({ AUTOCOMPLETE_DEFAULT_MODELS: { anthropic: "claude-haiku-4-5" } }));

const PREFS: InlineCompletionPrefs = {
  enabled: true,
  provider: "anthropic",
  modelId: "",
  apiKey: "sk-test",
  ollamaBaseURL: "",
  openaiCompatibleBaseURL: "",
};

let view: EditorView;

function makeView(doc: string, prefs: InlineCompletionPrefs = PREFS, more: Extension[] = []): EditorView {
  view = new EditorView({
    state: EditorState.create({
      doc,
      selection: EditorSelection.cursor(doc.length),
      extensions: [inlineCompletion({ getPrefs: () => prefs, getPath: () => "/w/a.ts", getLanguage: () => "ts" }), keymap.of([indentWithTab]), ...more],
    }),
    parent: document.body,
  });
  return view;
}

// The request's way to the model passes a few promise turns (its modules are loaded before).
async function settle() {
  for (let i = 0; i < 10; i++) await new Promise((r) => setImmediate(r));
}

async function advance(ms: number) {
  vi.advanceTimersByTime(ms);
  await settle();
}

const type = (text: string) =>
  view.dispatch({
    changes: { from: view.state.selection.main.head, insert: text },
    selection: EditorSelection.cursor(view.state.selection.main.head + text.length),
    userEvent: "input.type",
  });

function press(key: string, init: KeyboardEventInit = {}) {
  view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
}

const ghostText = () => view.state.field(ghostField)?.text ?? null;
const shownGhost = () => view.dom.querySelector(".cm-ai-ghost");

/** Waits until the model has been asked `n` times in all. */
async function requests(n: number) {
  for (let i = 0; i < 500 && pending.length < n; i++) await new Promise((r) => setImmediate(r));
  expect(pending).toHaveLength(n);
}

/** A view over "let a = " with "x" typed and its request on its way; the request's abort signal. */
async function askedAfterTyping(): Promise<AbortSignal> {
  makeView("let a = ");
  type("x");
  await advance(350);
  await requests(1);
  return pending[0]!.options.abortSignal!;
}

/** Asks with Alt-\\ and answers the request that follows. */
async function showGhost(text: string) {
  const before = pending.length;
  press("\\", { altKey: true });
  await requests(before + 1);
  pending.at(-1)!.answer(text);
  await settle();
  expect(ghostText()).toBe(text);
}

beforeAll(async () => {
  await Promise.all([import("ai"), import("../../models/build"), import("../../models/catalog")]);
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  pending.length = 0;
  built.length = 0;
});
afterEach(() => {
  view?.destroy();
  vi.useRealTimers();
});

describe("scheduling", () => {
  it("asks once typing has paused for 350 ms, and shows the answer as ghost text", async () => {
    makeView("const total = ");
    type("a");
    await advance(200);
    type("b");
    await advance(349);
    expect(pending).toHaveLength(0);
    await advance(1);
    await requests(1);
    expect(built[0]).toEqual(["anthropic", { anthropic: "sk-test" }, "claude-haiku-4-5", { ollamaBaseURL: undefined, openaiCompatibleBaseURL: undefined }]);
    const prompt = JSON.stringify(pending[0]!.options.prompt);
    expect(prompt).toContain("File: /w/a.ts");
    expect(prompt).toContain("const total = ab");

    pending[0]!.answer("abc + 1;");
    await settle();
    // The typed "ab" is not repeated.
    expect(ghostText()).toBe("c + 1;");
    const span = shownGhost() as HTMLElement;
    expect(span.textContent).toBe("c + 1;");
  });

  it("a deletion cancels the request in flight: its signal fires and its answer is dropped", async () => {
    const signal = await askedAfterTyping();
    expect(signal.aborted).toBe(false);
    view.dispatch({ changes: { from: view.state.doc.length - 1, to: view.state.doc.length }, userEvent: "delete.backward" });
    expect(signal.aborted).toBe(true);
    await advance(1000);
    expect(pending).toHaveLength(1);
    expect(ghostText()).toBeNull();
  });

  it("a deletion also cancels the waiting timer; so does a cursor move", async () => {
    makeView("let a = 1;\nlet b = ");
    type("x");
    view.dispatch({ changes: { from: view.state.doc.length - 1, to: view.state.doc.length }, userEvent: "delete.backward" });
    await advance(1000);
    type("y");
    view.dispatch({ selection: EditorSelection.cursor(3), userEvent: "select" });
    await advance(1000);
    expect(pending).toHaveLength(0);
  });

  it("an identical ask while its request is in flight sends nothing new; another one supersedes it", async () => {
    await askedAfterTyping();
    press("\\", { altKey: true });
    await settle();
    expect(pending).toHaveLength(1);

    type(" +");
    await advance(350);
    await requests(2);
    expect(pending[0]!.options.abortSignal!.aborted).toBe(true);
    expect(pending[1]!.options.abortSignal!.aborted).toBe(false);
  });

  it("an answer that arrives after the text changed is not shown", async () => {
    await askedAfterTyping();
    type("y");
    pending[0]!.answer(" + 1;");
    await settle();
    expect(ghostText()).toBeNull();
  });

  it("Alt-\\ asks at once, even in the middle of a word", async () => {
    makeView("let abc = 1;");
    view.dispatch({ selection: EditorSelection.cursor(5) });
    press("\\", { altKey: true });
    await requests(1);
  });

  it("nothing is asked while switched off, or without a key", async () => {
    for (const prefs of [{ ...PREFS, enabled: false }, { ...PREFS, apiKey: null }]) {
      makeView("let a = ", prefs);
      type("x");
      await advance(350);
      press("\\", { altKey: true });
      await settle();
      view.destroy();
    }
    expect(pending).toHaveLength(0);
  });

  it("a failing request shows nothing and leaves the ghost as it was", async () => {
    makeView("let a = ");
    await showGhost("10;");
    type("1");
    expect(ghostText()).toBe("0;");
    await advance(350);
    await requests(2);
    pending[1]!.fail(new Error("401 invalid x-api-key"));
    await settle();
    expect(ghostText()).toBe("0;");
    expect(shownGhost()?.textContent).toBe("0;");
  });

  it("destroying the view cancels the request in flight and the waiting timer", async () => {
    const signal = await askedAfterTyping();
    type("y");
    view.destroy();
    expect(signal.aborted).toBe(true);
    await advance(1000);
    expect(pending).toHaveLength(1);
  });
});

describe("ghost and accepting", () => {
  it("typing the start of the ghost keeps the rest; typing anything else removes it", async () => {
    makeView("function f() {\n  ");
    await showGhost("return x;");
    type("re");
    expect(ghostText()).toBe("turn x;");
    expect(shownGhost()?.textContent).toBe("turn x;");
    type("z");
    expect(ghostText()).toBeNull();
    expect(shownGhost()).toBeNull();
  });

  it("typing the whole ghost removes it; a cursor move removes it", async () => {
    makeView("let a = ");
    await showGhost("1;");
    type("1;");
    expect(ghostText()).toBeNull();
    await showGhost("2;");
    view.dispatch({ selection: EditorSelection.cursor(0) });
    expect(ghostText()).toBeNull();
  });

  it("Tab accepts the whole ghost, the cursor after it, and asks again after 80 ms", async () => {
    makeView("let a = ");
    await showGhost("foo(1);\nbar();");
    press("Tab");
    expect(view.state.doc.toString()).toBe("let a = foo(1);\nbar();");
    expect(view.state.selection.main.head).toBe(view.state.doc.length);
    expect(ghostText()).toBeNull();
    const before = pending.length;
    await advance(79);
    expect(pending).toHaveLength(before);
    await advance(1);
    await requests(before + 1);
  });

  it("Mod-ArrowRight accepts one word and leaves the rest as ghost", async () => {
    makeView("let a = ");
    await showGhost("items.map(fn);");
    press("ArrowRight", { ctrlKey: true });
    expect(view.state.doc.toString()).toBe("let a = items");
    expect(ghostText()).toBe(".map(fn);");
    press("ArrowRight", { ctrlKey: true });
    expect(view.state.doc.toString()).toBe("let a = items.");
    expect(ghostText()).toBe("map(fn);");
  });

  it("Escape dismisses the ghost", async () => {
    makeView("let a = ");
    await showGhost("1;");
    press("Escape");
    expect(ghostText()).toBeNull();
    expect(view.state.doc.toString()).toBe("let a = ");
  });

  it("without a ghost Tab falls through to the editor's own binding", () => {
    makeView("x");
    press("Tab");
    expect(view.state.doc.toString()).not.toBe("x");
    expect(ghostText()).toBeNull();
  });

  it.each([
    ["  foo bar", "  foo"],
    ["(a, b)", "("],
    [" => x", " =>"],
    ["\n  return", "\n  return"],
    ["   ", "   "],
  ])("a word-accept of %j takes %j", (ghost, piece) => {
    expect(nextPiece(ghost)).toBe(piece);
  });
});

describe("answer cache", () => {
  it("keeps 32 entries: the 33rd drops the least recently used", () => {
    const cache = new CompletionCache();
    for (let i = 0; i < 32; i++) cache.set(`k${i}`, `v${i}`);
    expect(cache.get("k0")).toBe("v0");
    cache.set("k32", "v32");
    expect(cache.has("k0")).toBe(true);
    expect(cache.has("k1")).toBe(false);
    expect(cache.has("k32")).toBe(true);
  });

  it("the same surroundings again are answered from the cache without a request", async () => {
    makeView("let a = ");
    await showGhost("1;");
    view.dispatch({ selection: EditorSelection.cursor(0) });
    view.dispatch({ selection: EditorSelection.cursor(view.state.doc.length) });
    expect(ghostText()).toBeNull();
    press("\\", { altKey: true });
    expect(ghostText()).toBe("1;");
    await settle();
    expect(pending).toHaveLength(1);
  });
});

describe("beside the editor's completion list", () => {
  it("the ghost and the list never show at once, and Tab leaves the ghost alone while the list is open", async () => {
    const list = autocompletion({ override: [(ctx) => ({ from: ctx.pos, options: [{ label: "totalCount" }] })], activateOnTyping: false });
    makeView("const total = ", PREFS, [list]);
    await showGhost("a + b;");
    expect(shownGhost()).not.toBeNull();
    const openList = async () => {
      startCompletion(view);
      await advance(200);
      expect(completionStatus(view.state)).toBe("active");
    };
    await openList();
    expect(shownGhost()).toBeNull();
    // Once the list is closed, the suggestion that still fits is back.
    closeCompletion(view);
    expect(shownGhost()?.textContent).toBe("a + b;");
    await openList();
    press("Tab");
    expect(view.state.doc.toString()).not.toContain("a + b;");
  });
});
