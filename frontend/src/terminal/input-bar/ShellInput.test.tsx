// The input bar against the fake native side: suggestion, history list, keys, completion and
// the draft kept per terminal.
import { currentCompletions } from "@codemirror/autocomplete";
import { EditorView } from "@codemirror/view";
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { sharedNative as native } from "../../lib/testing/fake-native";
import { setupReactRoot } from "../../test/react-root";
import "./testing/bar-mocks";


const { default: ShellInput } = await import("./ShellInput");
const { asLeafId } = await import("../../panes/leaf-id");
const { ensureLeaf } = await import("../leaves/leaf-sessions");
const { getLeaf, notifyLeaf } = await import("../leaves/leaf-registry");
type Props = import("./ShellInput").ShellInputProps;

const dom = setupReactRoot();
const calls = (cmd: string) => native.calls.filter(([c]) => c === cmd).map(([, args]) => args);
let nextLeaf = 100;

const HISTORY = ["git status", "ls -la", "make build"];
const FOLDERS: Record<string, Array<{ name: string; kind: string }>> = {
  "/p/src": [
    { name: "main.ts", kind: "file" },
    { name: "mod", kind: "dir" },
    { name: "Makefile", kind: "file" },
    { name: "other", kind: "dir" },
  ],
  "/p": [
    { name: ".config", kind: "dir" },
    { name: ".cache", kind: "file" },
    { name: "src", kind: "dir" },
  ],
};

beforeEach(() => {
  native.reset();
  native.commands.set("history_commands", () => ["git", "git.exe", "gitk"]);
  native.commands.set("history_suggest", (args) => HISTORY.find((h) => h.startsWith(args.line as string)) ?? null);
  native.commands.set("history_list", (args) => HISTORY.filter((h) => h.includes(args.query as string)));
  native.commands.set("history_record", () => null);
  native.commands.set("fs_read_dir", (args) => {
    const entries = FOLDERS[args.path as string];
    if (!entries) throw new Error("No such file or directory (os error 2)");
    return entries.filter((e) => args.showHidden || !e.name.startsWith(".")).map((e) => ({ ...e, size: 0, mtime: 0, gitignored: false }));
  });
  native.commands.set("git_resolve_repo", () => ({ repoRoot: "/p", branch: "main", upstream: null, isDetached: false }));
  native.commands.set("pty_shell_name", () => "bash");
  native.commands.set("plugin:path|resolve_directory", () => "/home/u");
});

const lightField = () => dom.container.querySelector<HTMLTextAreaElement>("[data-tavro-light-field]");

/** A click into the bar, as a user's first need of the editor; answers once the editor is there. */
async function bringEditor() {
  const field = lightField();
  if (field) act(() => void field.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
  await vi.waitFor(() => expect(dom.container.querySelector(".cm-editor")).not.toBeNull());
}

async function mount(overrides: Partial<Props> = {}) {
  const leafId = asLeafId(++nextLeaf);
  ensureLeaf(leafId, "/p", true);
  const props: Props = {
    leafId,
    mode: "prompt",
    // happy-dom announces selection changes of a focused editor while it is still updating.
    focused: false,
    themeKey: "dark",
    submit: vi.fn(),
    interrupt: vi.fn(),
    cwd: () => "/p",
    ...overrides,
  };
  await act(async () => dom.root.render(<ShellInput {...props} />));
  await bringEditor();
  await vi.waitFor(() => expect(calls("history_commands")).toHaveLength(1));
  const view = EditorView.findFromDOM(dom.container.querySelector(".cm-editor") as HTMLElement)!;
  return { view, props, rerender: (next: Partial<Props>) => act(async () => dom.root.render(<ShellInput {...props} {...next} />)) };
}

const type = (view: EditorView, text: string) =>
  act(() => {
    const end = view.state.doc.length;
    view.dispatch({ changes: { from: end, insert: text }, selection: { anchor: end + text.length }, userEvent: "input.type" });
  });

function press(view: EditorView, key: string, mods: { ctrlKey?: boolean; shiftKey?: boolean; altKey?: boolean } = {}): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods });
  act(() => {
    view.contentDOM.dispatchEvent(event);
  });
  return event;
}

const ghost = () => dom.container.querySelector(".cm-shell-ghost")?.textContent ?? "";
const listItems = () => [...dom.container.querySelectorAll("[data-tavro-history-list] [role=option]")].map((li) => li.textContent);
const offered = (view: EditorView) => currentCompletions(view.state).map((c) => c.label);

describe("the input bar", () => {
  it("shows the history's suggestion faded, keeps it while typing along, and Right takes it", async () => {
    const { view } = await mount();
    await type(view, "gi");
    await vi.waitFor(() => expect(ghost()).toBe("t status"));
    await type(view, "t");
    expect(ghost()).toBe(" status");
    press(view, "ArrowRight");
    expect(view.state.doc.toString()).toBe("git status");
    expect(ghost()).toBe("");
  });

  it("opens the history list on Up; Enter fills the editor, a second Enter runs and records it", async () => {
    const { view, props } = await mount();
    press(view, "ArrowUp");
    await vi.waitFor(() => expect(listItems()).toEqual(HISTORY));
    press(view, "ArrowDown");
    press(view, "Enter");
    expect(view.state.doc.toString()).toBe("ls -la");
    expect(listItems()).toEqual([]);
    expect(props.submit).not.toHaveBeenCalled();
    press(view, "Enter");
    expect(props.submit).toHaveBeenCalledWith("ls -la");
    expect(view.state.doc.toString()).toBe("");
    await vi.waitFor(() => expect(calls("history_record")).toEqual([{ command: "ls -la" }]));
    // Only whitespace runs nothing and adds no line.
    await type(view, "  ");
    press(view, "Enter");
    expect(props.submit).toHaveBeenCalledTimes(1);
    expect(view.state.doc.lines).toBe(1);
  });

  it("refreshes an open list as the text changes, and Down past the last item closes it", async () => {
    const { view } = await mount();
    press(view, "ArrowUp");
    await vi.waitFor(() => expect(listItems()).toHaveLength(3));
    await type(view, "make");
    await vi.waitFor(() => expect(listItems()).toEqual(["make build"]));
    press(view, "ArrowDown");
    expect(listItems()).toEqual([]);
  });

  it("moves the cursor on Up from the second line of a two-line command", async () => {
    const { view } = await mount();
    await type(view, "echo a");
    press(view, "Enter", { shiftKey: true });
    await type(view, "echo b");
    expect(view.state.doc.lines).toBe(2);
    press(view, "ArrowUp");
    expect(calls("history_list")).toEqual([]);
  });

  it("interrupts and clears on Ctrl+C even with text selected", async () => {
    const { view, props } = await mount();
    await type(view, "sleep 100");
    act(() => view.dispatch({ selection: { anchor: 0, head: 5 } }));
    const event = press(view, "c", { ctrlKey: true });
    expect(props.interrupt).toHaveBeenCalledTimes(1);
    expect(view.state.doc.toString()).toBe("");
    expect(event.defaultPrevented).toBe(true);
  });

  it("completes command names at a command position from the loaded names", async () => {
    const { view } = await mount();
    await type(view, "ls | gi");
    press(view, "Tab");
    await vi.waitFor(() => expect(offered(view)).toEqual(["git", "git.exe", "gitk"]));
    press(view, "ArrowDown");
    press(view, "Tab");
    expect(view.state.doc.toString()).toBe("ls | git.exe");
  });

  it("completes paths in the tracked folder: folders first, hidden entries only for a dot", async () => {
    const { view } = await mount();
    await type(view, "cd src/m");
    press(view, "Tab");
    await vi.waitFor(() => expect(offered(view)).toEqual(["mod/", "main.ts", "Makefile"]));
    expect(calls("fs_read_dir").at(-1)).toMatchObject({ path: "/p/src", showHidden: false });
    press(view, "Tab");
    expect(view.state.doc.toString()).toBe("cd src/mod/");
    // A folder taken is listed at once.
    await vi.waitFor(() => expect(calls("fs_read_dir").at(-1)).toMatchObject({ path: "/p/src/mod" }));

    press(view, "c", { ctrlKey: true });
    await type(view, "cat .c");
    press(view, "Tab");
    await vi.waitFor(() => expect(offered(view)).toEqual([".config/", ".cache"]));
    expect(calls("fs_read_dir").at(-1)).toMatchObject({ path: "/p", showHidden: true });
  });

  it("offers no paths under a tilde, and words of the text when the listing fails", async () => {
    const { view } = await mount();
    await type(view, "ls ~/d");
    press(view, "Tab");
    await act(async () => {});
    expect(calls("fs_read_dir")).toEqual([]);
    expect(offered(view)).toEqual([]);
    press(view, "c", { ctrlKey: true });
    await type(view, "cat nowhere/dx nowhere/dxyz nowhere/d");
    press(view, "Tab");
    await vi.waitFor(() => expect(offered(view)).toEqual(["nowhere/dx", "nowhere/dxyz"]));
    expect(calls("fs_read_dir")).toEqual([{ path: "/p/nowhere", showHidden: false, workspace: { kind: "local" } }]);
  });

  it("keeps each terminal's draft when it switches to another and back", async () => {
    const { view, props, rerender } = await mount();
    await type(view, "half typed");
    const other = asLeafId(++nextLeaf);
    ensureLeaf(other, "/p", true);
    await rerender({ leafId: other });
    expect(view.state.doc.toString()).toBe("");
    expect(getLeaf(props.leafId)?.input).toMatchObject({ draft: "half typed", active: true, focus: null });
    expect(getLeaf(other)?.input.focus).toBeTypeOf("function");
    await rerender({ leafId: props.leafId });
    expect(view.state.doc.toString()).toBe("half typed");
  });

  it("takes no typing while a command runs, where its keys only interrupt", async () => {
    const { view, props, rerender } = await mount();
    // The leaf's mode is what counts, the moment the key comes (a render may still be behind).
    getLeaf(props.leafId)!.block.mode = "running";
    await type(view, "x");
    expect(view.state.doc.toString()).toBe("");
    press(view, "Enter");
    expect(props.submit).not.toHaveBeenCalled();
    press(view, "c", { ctrlKey: true });
    expect(props.interrupt).toHaveBeenCalledTimes(1);
    getLeaf(props.leafId)!.block.mode = "prompt";
    await rerender({ mode: "prompt" });
    await type(view, "x");
    expect(view.state.doc.toString()).toBe("x");
  });

  it("takes the focus when a command ends, unless an open popover holds it", async () => {
    const { view, rerender } = await mount({ mode: "running", focused: true });
    const popover = document.createElement("div");
    popover.setAttribute("role", "dialog");
    popover.dataset.state = "open";
    const row = popover.appendChild(document.createElement("button"));
    document.body.appendChild(popover);
    try {
      row.focus();
      await rerender({ mode: "prompt", focused: true });
      expect(document.activeElement).toBe(row);

      await rerender({ mode: "running", focused: true });
      popover.dataset.state = "closed";
      await rerender({ mode: "prompt", focused: true });
      expect(view.hasFocus).toBe(true);
    } finally {
      popover.remove();
    }
  });

  // [the shell the pane's session opened with, the name its chip shows]: "" is the system's default.
  it.each([
    ["", "bash"],
    ["/usr/bin/fish", "fish"],
  ])("shows the folder with ~ for home, the branch, the shell its pane runs (%j)", async (opened, name) => {
    const { props } = await mount({ cwd: () => "/home/u/proj" });
    const chips = () => dom.container.querySelector("[data-tavro-prompt-chips]")?.textContent ?? "";
    await vi.waitFor(() => expect(chips()).toContain("~/proj"));
    await vi.waitFor(() => expect(chips()).toContain("main"));
    act(() => {
      getLeaf(props.leafId)!.pty.openedShell = opened;
      notifyLeaf(props.leafId);
    });
    await vi.waitFor(() => expect(chips()).toContain(name));
    expect(chips()).not.toContain(name === "bash" ? "fish" : "bash");
    expect(calls("git_resolve_repo").at(-1)).toMatchObject({ cwd: "/home/u/proj" });
  });
});

// The bar's line editing against readline's emacs keys: each row starts from a text with the
// cursor at "|", presses the keys and ends with the text and cursor shown.
describe("the input bar's line-editing keys", () => {
  type Key = [string, { ctrlKey?: boolean; shiftKey?: boolean; altKey?: boolean }?];
  const C = (k: string): Key => [k, { ctrlKey: true }];
  const M = (k: string): Key => [k, { altKey: true }];
  const set = (view: EditorView, text: string) =>
    act(() => {
      const at = text.indexOf("|");
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text.replace("|", "") }, selection: { anchor: at } });
    });
  const shown = (view: EditorView) => {
    const doc = view.state.doc.toString();
    const head = view.state.selection.main.head;
    return `${doc.slice(0, head)}|${doc.slice(head)}`;
  };

  it.each<[string, string, Key[], string]>([
    ["Ctrl+A goes to the line start, and typing there inserts (it used to select all)", "echo one two three|", [C("a"), ["X"]], "X|echo one two three"],
    ["Ctrl+E goes to the line end", "|echo one", [C("e")], "echo one|"],
    ["Ctrl+B and Ctrl+F move by a character", "ab|c", [C("b"), C("b"), C("f")], "a|bc"],
    ["Alt+B goes back a word", "echo one-two|", [M("b")], "echo one-|two"],
    ["Alt+F goes to the end of the next word", "|echo one", [M("f"), M("f")], "echo one|"],
    ["Alt+Left and Alt+Right move by words", "echo one two|", [["ArrowLeft", { altKey: true }], ["ArrowLeft", { altKey: true }], ["ArrowRight", { altKey: true }]], "echo one| two"],
    ["Ctrl+W kills back to the blank", "echo one-two/x three|", [C("w"), C("w")], "echo |"],
    ["Alt+Backspace kills back a word", "echo one-two|", [["Backspace", { altKey: true }]], "echo one-|"],
    ["Ctrl+Backspace kills back a word", "echo one-two|", [["Backspace", { ctrlKey: true }]], "echo one-|"],
    ["Alt+D kills the next word", "echo |one two", [M("d")], "echo | two"],
    ["Ctrl+U kills back to the line start", "echo one| two", [C("u")], "| two"],
    ["Ctrl+K kills to the line end", "echo one| two", [C("k")], "echo one|"],
    ["Ctrl+Y yanks what Ctrl+W took", "echo one two|", [C("w"), C("a"), C("y")], "two|echo one "],
    ["kills in a row are yanked together", "a b c|", [C("w"), C("w"), C("y")], "a b c|"],
    ["Ctrl+K then Ctrl+Y puts the text back", "ls |-la /tmp", [C("k"), C("e"), C("y")], "ls -la /tmp|"],
    ["Ctrl+T swaps the characters around the cursor", "ab|c", [C("t")], "acb|"],
    ["Ctrl+T at the end swaps the last two", "gti|", [C("t")], "git|"],
    ["Ctrl+_ undoes the last change", "echo one two|", [C("w"), ["_", { ctrlKey: true, shiftKey: true }]], "echo one two|"],
    ["Ctrl+/ undoes too", "echo one two|", [C("u"), C("/")], "echo one two|"],
    ["Ctrl+D deletes the character under the cursor", "a|bc", [C("d")], "a|c"],
    ["Ctrl+H deletes the character before it", "ab|c", [C("h")], "a|c"],
    ["Alt+U upcases the next word", "echo |hello world", [M("u")], "echo HELLO| world"],
    ["Alt+L downcases it", "|MAKE Test", [M("l"), M("l")], "make test|"],
    ["Alt+C capitalizes it", "|hello world", [M("c")], "Hello| world"],
    ["Home and End", "ab|c", [["Home"], ["End"]], "abc|"],
  ])("%s", async (_what, before, keys, after) => {
    const { view } = await mount();
    await set(view, before);
    for (const [key, mods] of keys) {
      if (key.length === 1 && !mods) act(() => view.dispatch(view.state.replaceSelection(key), { userEvent: "input.type" }));
      else press(view, key, mods);
    }
    expect(shown(view)).toBe(after);
  });

  it("Ctrl+Shift+A selects everything", async () => {
    const { view } = await mount();
    await set(view, "echo o|ne");
    press(view, "A", { ctrlKey: true, shiftKey: true });
    expect([view.state.selection.main.from, view.state.selection.main.to]).toEqual([0, 8]);
  });

  it("Enter, Ctrl+J, Ctrl+M and Ctrl+O run the line", async () => {
    for (const key of [["Enter"], C("j"), C("m"), C("o")] as Key[]) {
      const { view, props } = await mount();
      await type(view, "make");
      press(view, key[0], key[1]);
      expect(props.submit).toHaveBeenCalledWith("make");
      expect(view.state.doc.toString()).toBe("");
    }
  });

  it("Ctrl+P and Ctrl+N walk the history list as Up and Down do", async () => {
    const { view } = await mount();
    press(view, "p", { ctrlKey: true });
    await vi.waitFor(() => expect(listItems()).toEqual(HISTORY));
    press(view, "n", { ctrlKey: true });
    press(view, "Enter");
    expect(view.state.doc.toString()).toBe("ls -la");
  });

  it("Ctrl+R searches the history for the text, again for an older match; Ctrl+G closes it", async () => {
    const { view } = await mount();
    await type(view, "s");
    press(view, "r", { ctrlKey: true });
    await vi.waitFor(() => expect(listItems()).toEqual(["git status", "ls -la"]));
    expect(calls("history_list").at(-1)).toMatchObject({ query: "s" });
    press(view, "r", { ctrlKey: true });
    press(view, "r", { ctrlKey: true });
    press(view, "g", { ctrlKey: true });
    expect(listItems()).toEqual([]);
    press(view, "r", { ctrlKey: true });
    await vi.waitFor(() => expect(listItems()).toHaveLength(2));
    press(view, "r", { ctrlKey: true });
    press(view, "Enter");
    expect(view.state.doc.toString()).toBe("ls -la");
  });

  it("Alt+. yanks the last word of the newest command, then of older ones", async () => {
    const { view } = await mount();
    await type(view, "cd ");
    press(view, ".", { altKey: true });
    await vi.waitFor(() => expect(view.state.doc.toString()).toBe("cd status"));
    press(view, ".", { altKey: true });
    await vi.waitFor(() => expect(view.state.doc.toString()).toBe("cd -la"));
  });

  it("Ctrl+D on an empty line ends the shell's input; Ctrl+L clears the screen", async () => {
    const { view, props } = await mount();
    const writes: string[] = [];
    const cleared = vi.fn();
    const leaf = getLeaf(props.leafId)!;
    leaf.pty.handle = { write: (t: string) => writes.push(t) } as unknown as NonNullable<typeof leaf.pty.handle>;
    leaf.slot.lease = { showing: true, term: { clear: cleared } } as unknown as NonNullable<typeof leaf.slot.lease>;
    try {
      await type(view, "x");
      press(view, "d", { ctrlKey: true });
      expect(writes).toEqual([]);
      press(view, "Backspace");
      press(view, "d", { ctrlKey: true });
      expect(writes).toEqual(["\x05\x15\x04"]);
      press(view, "l", { ctrlKey: true });
      expect(cleared).toHaveBeenCalledTimes(1);
    } finally {
      leaf.pty.handle = null;
      leaf.slot.lease = null;
    }
  });
});

// [room above the bar's row, room below it, the list's own height, where it opens].
describe("the history list's place in the pane", () => {
  it.each([
    ["above, when it fits there", 300, 50, 100, { below: false, maxHeight: 288 }],
    ["below, at a prompt on the pane's top row", 8, 400, 150, { below: true, maxHeight: 288 }],
    ["on the roomier side, cut to that room", 120, 80, 200, { below: false, maxHeight: 120 }],
    ["below when that side has more room", 60, 150, 200, { below: true, maxHeight: 150 }],
  ])("opens %s", async (_name, above, below, natural, expected) => {
    const { placeHistoryList } = await import("./HistoryList");
    expect(placeHistoryList(above, below, natural)).toEqual(expected);
  });
});

describe("the bars' look", () => {
  it("is one set of style extensions for bars of the same look, and a new set when the look changes", async () => {
    const { lookExtensions } = await import("./use-bar-editor");
    const { prefsStore } = await import("../../lib/prefs");
    const size = prefsStore.getState().terminalFontSize;
    const first = lookExtensions();
    expect(lookExtensions()).toBe(first);
    prefsStore.setState({ terminalFontSize: size + 1 });
    try {
      expect(lookExtensions()).not.toBe(first);
    } finally {
      prefsStore.setState({ terminalFontSize: size });
    }
  });
});
