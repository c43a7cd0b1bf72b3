// The editor pane against the shared fake native side: saving, formatting and reloading.
import { EditorView } from "@codemirror/view";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { sharedNative as native } from "../lib/testing/fake-native";
import { setupReactRoot } from "../test/react-root";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));
vi.mock("./use-editor-theme", () => ({ useEditorThemeExt: () => [] }));
vi.mock("./lsp/manager", () => ({
  useLspExtension: () => null,
  notifyDocumentSaved: () => {},
  formatWithLanguageServer: async () => {},
}));
const prompts = vi.hoisted(() => [] as string[]);
vi.mock("../models/build", async () => {
  const { MockLanguageModelV3 } = await import("ai/test");
  return {
    buildLanguageModel: async () =>
      new MockLanguageModelV3({
        doGenerate: async (options) => {
          prompts.push(JSON.stringify(options.prompt));
          return {
            content: [{ type: "text", text: "2;" }],
            finishReason: { unified: "stop", raw: undefined },
            usage: { inputTokens: { total: 1, noCache: 1, cacheRead: 0, cacheWrite: 0 }, outputTokens: { total: 1, text: 1, reasoning: 0 } },
            warnings: [],
          };
        },
      }),
  };
});
const toasts = vi.hoisted(() => [] as Array<[string, string, unknown]>);
vi.mock("sonner", () => ({
  toast: {
    error: (title: string, o: unknown) => toasts.push(["error", title, o]),
    warning: (title: string, o: unknown) => toasts.push(["warning", title, o]),
  },
}));

// The toasts' code loads with the first toast; loaded up front, toasts are shown at once.
await (await import("../lib/toast")).loadToasts();
const { CHANGED_ON_DISK, EditorPane, clampLine, diskChangeAction, formatterChange, minimalChange } = await import("./EditorPane");
const { ChangeSet, Text } = await import("@codemirror/state");
const { prefsStore } = await import("../lib/prefs");
type Handle = import("./EditorPane").EditorPaneHandle;

const dom = setupReactRoot();
const PATH = "/p/a.ts";
let disk: string;
let handle: Handle | null = null;
const dirtyChanges: boolean[] = [];

// The keyboard stays in a field outside the pane: happy-dom reports selection changes in the
// middle of a focused editor's own update, which a browser never does. The keyboard tests blur it.
const outside = document.createElement("input");
beforeEach(() => {
  document.body.append(outside);
  outside.focus();
  native.reset();
  toasts.length = 0;
  dirtyChanges.length = 0;
  disk = "let a=1\n";
  native.commands.set("fs_read_file", () => ({ kind: "text", content: disk, size: disk.length }));
  native.commands.set("fs_write_file", (args) => {
    // As the native side does: a file that no longer holds the expected text is not replaced.
    if (args.expected !== undefined && args.expected !== null && args.expected !== disk) throw CHANGED_ON_DISK;
    disk = args.content as string;
    return null;
  });
  prefsStore.setState({ editorFormatOnSave: false, editorFormatter: "lsp", editorAutoSave: false });
});
afterEach(() => {
  handle = null;
  outside.remove();
});

const settle = () => act(async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
});

async function mount() {
  await act(async () => {
    dom.root.render(
      <EditorPane path={PATH} overrideLanguage={null} onDirtyChange={(d) => dirtyChanges.push(d)} onClose={() => {}} registerHandle={(h) => (handle = h)} />,
    );
  });
  await settle();
  const el = dom.container.querySelector(".cm-editor");
  expect(el).not.toBeNull();
  return EditorView.findFromDOM(el as HTMLElement)!;
}

const pane = () => dom.container.querySelector("[data-editor-pane]")!;
/** What the file on disk (when given), the editor and the pane's unsaved mark show. */
function expectShown(view: EditorView, want: { disk?: string; doc: string; dirty: boolean }) {
  if (want.disk !== undefined) expect(disk).toBe(want.disk);
  expect(view.state.sliceDoc()).toBe(want.doc);
  expect(pane().getAttribute("data-dirty")).toBe(String(want.dirty));
}
const type = (view: EditorView, text: string) => act(() => view.dispatch({ changes: { from: view.state.doc.length, insert: text } }));
const pressSave = (view: EditorView) =>
  act(() => {
    view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "s", code: "KeyS", ctrlKey: true, bubbles: true, cancelable: true }));
  });

/** A save whose write answers when `finish` is called; the disk has the text at once. */
function slowWrite(): () => void {
  let finish: () => void = () => {};
  native.commands.set(
    "fs_write_file",
    (args) =>
      new Promise((resolve) => {
        disk = args.content as string;
        finish = () => resolve(null);
      }),
  );
  return () => finish();
}

describe("saving", () => {
  it("writes the text with the editor's source tag and clears the dirty flag", async () => {
    const view = await mount();
    await type(view, "// b\n");
    expect(pane().getAttribute("data-dirty")).toBe("true");
    await pressSave(view);
    await settle();
    expect(native.calls.find(([c]) => c === "fs_write_file")?.[1]).toMatchObject({ path: PATH, content: "let a=1\n// b\n", source: "editor" });
    expect(pane().getAttribute("data-dirty")).toBe("false");
    expect(dirtyChanges).toEqual([true, false]);
  });

  it("a failed explicit save says why and keeps the buffer dirty", async () => {
    const view = await mount();
    await type(view, "x");
    native.failing.set("fs_write_file", "fs_write_file(/p/a.ts) failed: Permission denied (os error 13)");
    await pressSave(view);
    await settle();
    expect(toasts).toEqual([["error", "Couldn't save the file", { description: "fs_write_file(/p/a.ts) failed: Permission denied (os error 13)" }]]);
    expect(pane().getAttribute("data-dirty")).toBe("true");
    expect(disk).toBe("let a=1\n");
  });
});

describe("inline completion", () => {
  it("every pane suggests with the key it loaded, and shows the answer after the cursor", async () => {
    native.commands.set("secrets_get", (a) => (a.account === "anthropic-api-key" ? "sk-pane" : null));
    prefsStore.setState({ autocompleteEnabled: true, autocompleteProvider: "anthropic", autocompleteModelId: "claude-haiku-4-5" });
    const view = await mount();
    await act(() => view.dispatch({ selection: { anchor: 7 } }));
    await act(() => {
      view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "\\", altKey: true, bubbles: true, cancelable: true }));
    });
    // The first ask loads the model SDK.
    await vi.waitFor(() => expect(prompts).toHaveLength(1), { timeout: 5000 });
    await settle();
    expect(prompts[0]).toContain("File: /p/a.ts");
    expect(dom.container.querySelector(".cm-ai-ghost")?.textContent).toBe("2;");
    prefsStore.setState({ autocompleteEnabled: false });
  });
});

describe("vim commands", () => {
  it(":q closes as the tab's close button does (asking when unsaved); :wq saves, then closes as it is", async () => {
    const { Vim, getCM } = await import("@replit/codemirror-vim");
    prefsStore.setState({ vimMode: true });
    const closed: string[] = [];
    await act(async () => {
      dom.root.render(
        <EditorPane
          path={PATH}
          overrideLanguage={null}
          onDirtyChange={() => {}}
          onClose={() => closed.push("close")}
          onQuit={() => closed.push("quit")}
          registerHandle={() => {}}
        />,
      );
    });
    await settle();
    const view = EditorView.findFromDOM(dom.container.querySelector(".cm-editor") as HTMLElement)!;
    act(() => view.dispatch({ changes: { from: 0, insert: "typed " } }));
    act(() => Vim.handleEx(getCM(view) as never, "q"));
    expect(closed).toEqual(["quit"]);
    await act(async () => Vim.handleEx(getCM(view) as never, "wq"));
    await settle();
    expect(disk).toBe("typed let a=1\n");
    expect(closed).toEqual(["quit", "close"]);
    prefsStore.setState({ vimMode: false });
  });
});

describe("external formatter", () => {
  beforeEach(() => prefsStore.setState({ editorFormatOnSave: true, editorFormatter: "prettier" }));

  it("takes the formatted file as the saved text and applies only the changed middle", async () => {
    native.commands.set("shell_run_command", (args) => {
      expect(args).toMatchObject({ command: "prettier --write '/p/a.ts'", cwd: "/p", timeoutSecs: 20 });
      disk = "let a = 1;\n";
      return { stdout: "", stderr: "", exit_code: 0, timed_out: false, truncated: false };
    });
    const view = await mount();
    await type(view, "");
    await act(() => view.dispatch({ changes: { from: 0, insert: " " } }));
    await pressSave(view);
    await settle();
    expectShown(view, { doc: "let a = 1;\n", dirty: false });
  });

  const prettier = (format: (text: string) => string) =>
    native.commands.set("shell_run_command", () => {
      disk = format(disk);
      return { stdout: "", stderr: "", exit_code: 0, timed_out: false, truncated: false };
    });

  /** Saves the typed second line, types `text` while `finish` holds the save back, then lets it go on. */
  const typeWhileSaving = async (view: EditorView, text: string, finish: () => void) => {
    await pressSave(view);
    await settle();
    expect(disk).toBe("let a=1\nlet b=2\n");
    await type(view, text);
    finish();
    await settle();
  };

  it("keeps keys typed while the save was on its way, and formats around them", async () => {
    prettier((text) => text.replace(/=(\d)/g, " = $1;"));
    const view = await mount();
    await type(view, "let b=2\n");
    await typeWhileSaving(view, "X", slowWrite());
    expectShown(view, { disk: "let a = 1;\nlet b = 2;\n", doc: "let a = 1;\nlet b = 2;\nX", dirty: true });
  });

  it("keeps keys typed while the formatter ran: formats around them, or not at all where they meet", async () => {
    let finish: () => void = () => {};
    native.commands.set(
      "shell_run_command",
      () =>
        new Promise((resolve) => {
          finish = () => {
            disk = disk.replace(/=(\d)/g, " = $1;");
            resolve({ stdout: "", stderr: "", exit_code: 0, timed_out: false, truncated: false });
          };
        }),
    );
    const view = await mount();
    await type(view, "let b=2\n");
    await typeWhileSaving(view, "let c=3\n", () => finish());
    expectShown(view, { doc: "let a = 1;\nlet b = 2;\nlet c=3\n", dirty: true });

    // An edit inside what the formatter changes: the typed text stays as it is.
    await pressSave(view);
    await settle();
    const three = view.state.sliceDoc().lastIndexOf("3");
    await act(() => view.dispatch({ changes: { from: three, to: three + 1, insert: "4" } }));
    finish();
    await settle();
    expectShown(view, { disk: "let a = 1;\nlet b = 2;\nlet c = 3;\n", doc: "let a = 1;\nlet b = 2;\nlet c=4\n", dirty: true });
  });

  it("formats a CRLF file in place, its line ends kept", async () => {
    disk = "let a=1\r\nlet b=2\r\n";
    prettier((text) => text.replace(/=(\d)/g, " = $1;"));
    const view = await mount();
    await type(view, "x");
    await pressSave(view);
    await settle();
    expectShown(view, { disk: "let a = 1;\r\nlet b = 2;\r\nx", doc: disk, dirty: false });
  });

  it("a failing formatter is a toast; the save before it stands", async () => {
    native.commands.set("shell_run_command", () => ({ stdout: "", stderr: "sh: 1: prettier: not found\n", exit_code: 127, timed_out: false, truncated: false }));
    const view = await mount();
    await type(view, "x");
    await pressSave(view);
    await settle();
    expect(disk).toBe("let a=1\nx");
    expect(toasts).toEqual([["error", "prettier format failed", { description: "sh: 1: prettier: not found" }]]);
  });
});

describe("reloading", () => {
  it("a clean buffer takes the disk's text; a dirty one keeps its text and asks", async () => {
    const view = await mount();
    disk = "changed\n";
    let answer: boolean | undefined;
    await act(() => void (answer = handle!.reload()));
    await settle();
    expect(answer).toBe(true);
    expect(view.state.sliceDoc()).toBe("changed\n");

    await type(view, "mine");
    disk = "theirs\n";
    await act(() => void (answer = handle!.reload()));
    await settle();
    expect(answer).toBe(false);
    expect(view.state.sliceDoc()).toBe("changed\nmine");
    const banner = dom.container.querySelector('[data-testid="changed-on-disk"]');
    expect(banner).not.toBeNull();
    // Choosing to reload takes the disk's text.
    await act(() => (banner!.querySelectorAll("button")[0] as HTMLButtonElement).click());
    await settle();
    expectShown(view, { doc: "theirs\n", dirty: false });
  });
});

describe("changes on disk", () => {
  it("its own save is no change: typing after it never asks and never loses a key", async () => {
    const view = await mount();
    await type(view, "A");
    await pressSave(view);
    await settle();
    await type(view, "B");
    // The watcher reports the save about a second later.
    let answer: boolean | undefined;
    await act(() => void (answer = handle!.reload()));
    await settle();
    expect(answer).toBe(false);
    expect(dom.container.querySelector('[data-testid="changed-on-disk"]')).toBeNull();
    expectShown(view, { doc: "let a=1\nAB", dirty: true });
  });

  it("a save still on its way is no change either", async () => {
    const view = await mount();
    await type(view, "A");
    const finish = slowWrite();
    await pressSave(view);
    await type(view, "B");
    await act(() => void handle!.reload());
    await settle();
    expect(dom.container.querySelector('[data-testid="changed-on-disk"]')).toBeNull();
    finish();
    await settle();
    expect(view.state.sliceDoc()).toBe("let a=1\nAB");
  });

  it("keys typed while the disk is read are never replaced", async () => {
    const view = await mount();
    let answer: (text: string) => void = () => {};
    native.commands.set("fs_read_file", () => new Promise((resolve) => (answer = (text) => resolve({ kind: "text", content: text, size: text.length }))));
    // Clean when asked; typed into before the disk answers with the same text.
    await act(() => void handle!.reload());
    await type(view, "A");
    answer("let a=1\n");
    await settle();
    expect(view.state.sliceDoc()).toBe("let a=1\nA");
    expect(dom.container.querySelector('[data-testid="changed-on-disk"]')).toBeNull();
    // Another writer's text then asks instead of replacing the typed key.
    await act(() => void handle!.reload());
    answer("theirs\n");
    await settle();
    expect(view.state.sliceDoc()).toBe("let a=1\nA");
    expect(dom.container.querySelector('[data-testid="changed-on-disk"]')).not.toBeNull();
  });

  it("a watcher's report of the change the user chose to keep their text over does not ask again", async () => {
    const view = await mount();
    await type(view, "mine");
    disk = "theirs\n";
    await act(() => void handle!.reload());
    await settle();
    expect(dom.container.querySelector('[data-testid="changed-on-disk"]')).not.toBeNull();
    // Every read waits for its answer: "Keep my changes" reads the disk, and the watcher's
    // report of the same write arrives (and is answered) while that read is out.
    const answers: Array<() => void> = [];
    native.commands.set("fs_read_file", () => new Promise((resolve) => answers.push(() => resolve({ kind: "text", content: disk, size: disk.length }))));
    await act(() => (dom.container.querySelectorAll('[data-testid="changed-on-disk"] button')[1] as HTMLButtonElement).click());
    await act(() => void handle!.reload());
    for (let i = 0; i < 5 && answers.length > 0; i++) {
      answers.pop()!();
      await settle();
    }
    expect(dom.container.querySelector('[data-testid="changed-on-disk"]')).toBeNull();
    expect(view.state.sliceDoc()).toBe("let a=1\nmine");
  });

  it("auto-save waits while the bar asks: the other writer's text stays until the user chooses", async () => {
    prefsStore.setState({ editorAutoSave: true, editorAutoSaveDelay: 100 });
    const view = await mount();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      await type(view, "mine");
      disk = "theirs\n";
      await act(() => void handle!.reload());
      await act(async () => {
        for (let i = 0; i < 10; i++) await Promise.resolve();
      });
      expect(dom.container.querySelector('[data-testid="changed-on-disk"]')).not.toBeNull();
      await act(() => void vi.advanceTimersByTime(1000));
      expect(disk).toBe("theirs\n");
      // "Keep my changes": the buffer is saved as usual again.
      await act(() => (dom.container.querySelectorAll('[data-testid="changed-on-disk"] button')[1] as HTMLButtonElement).click());
      await act(() => void vi.advanceTimersByTime(150));
      await act(async () => {
        for (let i = 0; i < 10; i++) await Promise.resolve();
      });
      expect(disk).toBe("let a=1\nmine");
    } finally {
      vi.useRealTimers();
    }
  });

  const bar = () => dom.container.querySelector('[data-testid="changed-on-disk"]');
  const flush = () =>
    act(async () => {
      for (let i = 0; i < 10; i++) await Promise.resolve();
    });

  it("a save never replaces another writer's change the watcher has not reported yet: the bar asks", async () => {
    // Auto-save, and Mod-s without it.
    for (const autoSave of [true, false]) {
      prefsStore.setState({ editorAutoSave: autoSave, editorAutoSaveDelay: 100 });
      disk = "let a=1\n";
      const view = await mount();
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
      try {
        disk = "theirs\n";
        await type(view, "mine");
        if (autoSave) await act(() => void vi.advanceTimersByTime(150));
        else await pressSave(view);
        await flush();
        expect(native.calls.filter(([c]) => c === "fs_write_file").at(-1)?.[1]).toMatchObject({ content: "let a=1\nmine", expected: "let a=1\n" });
        expect(bar()).not.toBeNull();
        expectShown(view, { disk: "theirs\n", doc: "let a=1\nmine", dirty: true });
        expect(toasts).toEqual([]);
        // Auto-save goes on refusing while the bar asks.
        await type(view, "!");
        await act(() => void vi.advanceTimersByTime(1000));
        await flush();
        expect(disk).toBe("theirs\n");
        expect(bar()).not.toBeNull();
      } finally {
        vi.useRealTimers();
      }
      await act(() => dom.root.render(<></>));
      native.calls.length = 0;
    }
  });

  // The user's own save while the bar asks is their answer: keep mine, and save it.
  it.each([
    ["Mod-s, the file rewritten", "Mod-s", "theirs\n"],
    [":w, the file rewritten", ":w", "theirs\n"],
    ["Mod-s, the file deleted", "Mod-s", null],
  ] as const)("a save asked for while the bar asks writes the user's text: %s", async (_what, how, theirs) => {
    const { Vim, getCM } = await import("@replit/codemirror-vim");
    prefsStore.setState({ editorAutoSave: true, editorAutoSaveDelay: 100, vimMode: how === ":w" });
    let gone = false;
    native.commands.set("fs_write_file", (args) => {
      if (args.expected !== undefined && args.expected !== null && (gone || args.expected !== disk)) throw CHANGED_ON_DISK;
      gone = false;
      disk = args.content as string;
      return null;
    });
    try {
      const view = await mount();
      await type(view, "mine");
      if (theirs === null) gone = true;
      else disk = theirs;
      await pressSave(view);
      await settle();
      expect(bar()).not.toBeNull();
      expect(disk).toBe(theirs ?? "let a=1\n");
      if (how === ":w") await act(async () => Vim.handleEx(getCM(view) as never, "w"));
      else await pressSave(view);
      await settle();
      const written = native.calls.filter(([c]) => c === "fs_write_file").at(-1)?.[1];
      expect(written).toMatchObject({ content: "let a=1\nmine" });
      expect(written?.expected).toBeUndefined();
      expect(gone).toBe(false);
      expectShown(view, { disk: "let a=1\nmine", doc: "let a=1\nmine", dirty: false });
      expect(bar()).toBeNull();
      expect(toasts).toEqual([]);
      // Saved as usual from here on: the next change by another writer asks again.
      disk = "third\n";
      await type(view, "!");
      await pressSave(view);
      await settle();
      expect(disk).toBe("third\n");
      expect(bar()).not.toBeNull();
    } finally {
      prefsStore.setState({ vimMode: false });
    }
  });

  it("after keeping their own text, the user's next save replaces what is on disk now, and only that", async () => {
    const view = await mount();
    await type(view, "mine");
    disk = "theirs\n";
    await pressSave(view);
    await settle();
    expect(bar()).not.toBeNull();
    await act(() => (bar()!.querySelectorAll("button")[1] as HTMLButtonElement).click());
    await settle();
    expect(bar()).toBeNull();
    expectShown(view, { disk: "theirs\n", doc: "let a=1\nmine", dirty: true });
    // A third writer after the choice asks again.
    disk = "third\n";
    await pressSave(view);
    await settle();
    expectShown(view, { disk: "third\n", doc: "let a=1\nmine", dirty: true });
    await act(() => (bar()!.querySelectorAll("button")[1] as HTMLButtonElement).click());
    await settle();
    await pressSave(view);
    await settle();
    expectShown(view, { disk: "let a=1\nmine", doc: "let a=1\nmine", dirty: false });
    expect(bar()).toBeNull();
  });

  it("saves made while one is on its way follow it, each expecting the text before it", async () => {
    const view = await mount();
    const answers: Array<() => void> = [];
    native.commands.set(
      "fs_write_file",
      (args) =>
        new Promise((resolve, reject) => {
          answers.push(() => {
            if (args.expected !== disk) return reject(CHANGED_ON_DISK);
            disk = args.content as string;
            resolve(null);
          });
        }),
    );
    await type(view, "A");
    await pressSave(view);
    await type(view, "B");
    await pressSave(view);
    await settle();
    expect(answers).toHaveLength(1);
    answers[0]!();
    await settle();
    expect(answers).toHaveLength(2);
    answers[1]!();
    await settle();
    expectShown(view, { disk: "let a=1\nAB", doc: "let a=1\nAB", dirty: false });
    expect(bar()).toBeNull();
  });

  it.each([
    ["the pane's own text", "s", "s", "s+typed", [], "none"],
    ["a save on its way", "s2", "s", "s2+typed", ["s2"], "none"],
    ["another writer, nothing typed", "x", "s", "s", [], "take"],
    ["another writer, the same text typed", "x", "s", "x", [], "take"],
    ["another writer over typed text", "x", "s", "s+typed", ["s2"], "ask"],
  ] as const)("%s: %s", (_what, disk, saved, current, writing, want) => {
    expect(diskChangeAction(disk, saved, current, writing)).toBe(want);
  });

  it("lays the formatter's change over typed edits, or gives none where they meet", () => {
    const written = Text.of(["let a=1", "let b=2"]);
    const formatted = Text.of(["let a = 1;", "let b=2"]);
    const typedAtEnd = ChangeSet.of({ from: written.length, insert: "!" }, written.length);
    expect(formatterChange(formatted, written, typedAtEnd)!.apply(typedAtEnd.apply(written)).toString()).toBe("let a = 1;\nlet b=2!");
    const typedInside = ChangeSet.of({ from: 6, to: 7, insert: "9" }, written.length);
    expect(formatterChange(formatted, written, typedInside)).toBeNull();
  });
});

it.each([
  ["abc", "abc", null],
  ["let a=1", "let a = 1;", { from: 5, to: 7, insert: " = 1;" }],
  ["xAy", "xBy", { from: 1, to: 2, insert: "B" }],
  ["aa", "aaa", { from: 2, to: 2, insert: "a" }],
])("minimal change %j → %j", (from, to, want) => {
  expect(minimalChange(from, to)).toEqual(want);
});

it.each([
  [0, 1],
  [-3, 1],
  [2, 2],
  [99, 4],
])("gotoLine %i goes to line %i of four", (line, want) => {
  expect(clampLine(line, 4)).toBe(want);
});

describe("keyboard", () => {
  const render = (active: boolean) =>
    act(async () => {
      dom.root.render(
        <EditorPane path={PATH} overrideLanguage={null} onDirtyChange={() => {}} onClose={() => {}} registerHandle={() => {}} active={active} />,
      );
    });

  it("the shown editor takes the keyboard once its text is in, when nothing else has it", async () => {
    outside.blur();
    const view = await mount();
    expect(view.hasFocus).toBe(true);
  });

  it("a focused field keeps the keyboard, and a hidden editor takes it only once it is shown", async () => {
    await mount();
    expect(document.activeElement).toBe(outside);
    outside.blur();
    await render(false);
    await settle();
    const view = EditorView.findFromDOM(dom.container.querySelector(".cm-editor") as HTMLElement)!;
    expect(view.hasFocus).toBe(false);
    await render(true);
    expect(view.hasFocus).toBe(true);
  });
});
