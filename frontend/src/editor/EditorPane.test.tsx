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
const toasts = vi.hoisted(() => [] as Array<[string, string, unknown]>);
vi.mock("sonner", () => ({
  toast: {
    error: (title: string, o: unknown) => toasts.push(["error", title, o]),
    warning: (title: string, o: unknown) => toasts.push(["warning", title, o]),
  },
}));

const { EditorPane, clampLine, minimalChange } = await import("./EditorPane");
const { prefsStore } = await import("../lib/prefs");
type Handle = import("./EditorPane").EditorPaneHandle;

const dom = setupReactRoot();
const PATH = "/p/a.ts";
let disk: string;
let handle: Handle | null = null;
const dirtyChanges: boolean[] = [];

beforeEach(() => {
  native.reset();
  toasts.length = 0;
  dirtyChanges.length = 0;
  disk = "let a=1\n";
  native.commands.set("fs_read_file", () => ({ kind: "text", content: disk, size: disk.length }));
  native.commands.set("fs_write_file", (args) => {
    disk = args.content as string;
    return null;
  });
  prefsStore.setState({ editorFormatOnSave: false, editorFormatter: "lsp", editorAutoSave: false });
});
afterEach(() => {
  handle = null;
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
const type = (view: EditorView, text: string) => act(() => view.dispatch({ changes: { from: view.state.doc.length, insert: text } }));
const pressSave = (view: EditorView) =>
  act(() => {
    view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "s", code: "KeyS", ctrlKey: true, bubbles: true, cancelable: true }));
  });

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
    expect(view.state.sliceDoc()).toBe("let a = 1;\n");
    expect(pane().getAttribute("data-dirty")).toBe("false");
  });

  it("drops the result when the buffer changed while the formatter ran", async () => {
    let finish: () => void = () => {};
    native.commands.set(
      "shell_run_command",
      () =>
        new Promise((resolve) => {
          finish = () => {
            disk = "let a = 1;\n";
            resolve({ stdout: "", stderr: "", exit_code: 0, timed_out: false, truncated: false });
          };
        }),
    );
    const view = await mount();
    await type(view, "let b=2\n");
    await pressSave(view);
    await settle();
    expect(disk).toBe("let a=1\nlet b=2\n");
    await type(view, "let c=3\n");
    finish();
    await settle();
    expect(view.state.sliceDoc()).toBe("let a=1\nlet b=2\nlet c=3\n");
    expect(pane().getAttribute("data-dirty")).toBe("true");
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
    expect(view.state.sliceDoc()).toBe("theirs\n");
    expect(pane().getAttribute("data-dirty")).toBe("false");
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
