// The input bar before its editor has loaded: typing shows at once, Enter runs, and the editor
// takes the text, the caret and the focus, then plays the keys that waited for it, in order.
import { EditorView } from "@codemirror/view";
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { sharedNative as native } from "../../lib/testing/fake-native";
import { setupReactRoot } from "../../test/react-root";
import "./testing/bar-mocks";

// The editor's code arrives only when the test lets it.
const editorGate = vi.hoisted(() => {
  let open = () => {};
  const opened = new Promise<void>((resolve) => (open = resolve));
  return { opened, open: () => open() };
});

vi.mock("./BarEditor", async (importOriginal) => {
  await editorGate.opened;
  return importOriginal();
});

const { default: ShellInput } = await import("./ShellInput");
const { asLeafId } = await import("../../panes/leaf-id");
const { ensureLeaf } = await import("../leaves/leaf-sessions");
const { setLeafInputDraft } = await import("../leaves/leaf-input");

const dom = setupReactRoot();
const calls = (cmd: string) => native.calls.filter(([c]) => c === cmd).map(([, args]) => args);
let nextLeaf = 500;

beforeEach(() => {
  native.reset();
  native.commands.set("history_commands", () => []);
  native.commands.set("history_suggest", () => null);
  native.commands.set("history_record", () => null);
  native.commands.set("git_resolve_repo", () => null);
  native.commands.set("pty_shell_name", () => "bash");
  native.commands.set("plugin:path|resolve_directory", () => "/home/u");
});

async function mount() {
  const leafId = asLeafId(++nextLeaf);
  ensureLeaf(leafId, "/p", true);
  const submit = vi.fn();
  const props = { leafId, mode: "prompt" as const, focused: false, themeKey: "dark", submit, interrupt: vi.fn(), cwd: () => "/p", compact: true };
  await act(async () => dom.root.render(<ShellInput {...props} />));
  return { leafId, submit };
}

const field = () => dom.container.querySelector<HTMLTextAreaElement>("[data-tavro-light-field]");
const editor = () => {
  const el = dom.container.querySelector<HTMLElement>(".cm-editor");
  return el ? EditorView.findFromDOM(el) : null;
};

/** Presses a key where the keyboard is, as the page's own key event would come. */
function press(key: string, mods: { ctrlKey?: boolean; shiftKey?: boolean; altKey?: boolean } = {}) {
  const target = document.activeElement as HTMLElement;
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods });
  act(() => void target.dispatchEvent(event));
}
const typeKeys = (text: string) => [...text].forEach((key) => press(key));

describe("the input bar before its editor has loaded", () => {
  it("shows typing at once, runs Enter, and hands the text, caret, focus and waiting keys to the editor in order", async () => {
    const { submit } = await mount();
    const light = field()!;
    act(() => light.focus());
    typeKeys("ls");
    expect(light.value).toBe("ls");
    press("Enter");
    expect(submit).toHaveBeenCalledWith("ls");
    await vi.waitFor(() => expect(calls("history_record")).toEqual([{ command: "ls" }]));
    expect(light.value).toBe("");

    typeKeys("echo tmp");
    act(() => light.setSelectionRange(5, 8, "backward"));
    // Ctrl+B needs the editor: it and every key after it wait for it.
    press("b", { ctrlKey: true });
    typeKeys("/");
    press("Enter");
    typeKeys("pwd");
    expect(light.value).toBe("echo tmp");
    expect(editor()).toBeNull();
    expect(submit).toHaveBeenCalledTimes(1);

    await act(async () => {
      editorGate.open();
      await import("./BarEditor");
      // The bar hears of the module a few promise steps later.
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(editor()).not.toBeNull();
    expect(field()).toBeNull();
    const view = editor()!;
    // Ctrl+B left the selection at its start, where "/" went in.
    expect(submit.mock.calls).toEqual([["ls"], ["echo /tmp"]]);
    expect(view.state.doc.toString()).toBe("pwd");
    expect(view.hasFocus).toBe(true);
  });

  it("draws the editor at once in a bar that comes after it has loaded, with the leaf's saved text", async () => {
    const leafId = asLeafId(++nextLeaf);
    ensureLeaf(leafId, "/p", true);
    setLeafInputDraft(leafId, "make");
    await act(async () => dom.root.render(<ShellInput leafId={leafId} mode="prompt" focused={false} themeKey="dark" submit={vi.fn()} interrupt={vi.fn()} cwd={() => "/p"} />));
    expect(field()).toBeNull();
    expect(editor()?.state.doc.toString()).toBe("make");
  });
});
