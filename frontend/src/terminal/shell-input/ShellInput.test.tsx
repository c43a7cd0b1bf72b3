// The input bar against the fake native side: suggestion, history list, keys, completion and
// the draft kept per terminal.
import { currentCompletions } from "@codemirror/autocomplete";
import { EditorView } from "@codemirror/view";
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { sharedNative as native } from "../../lib/testing/fake-native";
import { setupReactRoot } from "../../test/react-root";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));
vi.mock("../../appearance/fonts", () => ({
  preloadMonoFont: () => Promise.resolve(),
  resolveMonoFontFamily: () => "monospace",
}));
vi.mock("../slot-pool", () => ({ watchTerminalPrefs: () => {}, clipboardWrite: () => {}, leaseSlot: () => null }));

const { default: ShellInput } = await import("./ShellInput");
const { asLeafId } = await import("../../panes/leaf-id");
const { ensureLeaf, getLeaf } = await import("../leaf-sessions");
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
  await vi.waitFor(() => expect(calls("history_commands")).toHaveLength(1));
  const view = EditorView.findFromDOM(dom.container.querySelector(".cm-editor") as HTMLElement)!;
  return { view, props, rerender: (next: Partial<Props>) => act(async () => dom.root.render(<ShellInput {...props} {...next} />)) };
}

const type = (view: EditorView, text: string) =>
  act(() => {
    const end = view.state.doc.length;
    view.dispatch({ changes: { from: end, insert: text }, selection: { anchor: end + text.length }, userEvent: "input.type" });
  });

function press(view: EditorView, key: string, mods: { ctrlKey?: boolean; shiftKey?: boolean } = {}): KeyboardEvent {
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
    expect(getLeaf(props.leafId)).toMatchObject({ inputDraft: "half typed", inputActive: true, inputFocus: null });
    expect(getLeaf(other)?.inputFocus).toBeTypeOf("function");
    await rerender({ leafId: props.leafId });
    expect(view.state.doc.toString()).toBe("half typed");
  });

  it("is read-only while a command runs, where its keys only interrupt", async () => {
    const { view, props, rerender } = await mount();
    await rerender({ mode: "running" });
    expect(view.state.readOnly).toBe(true);
    await type(view, "x");
    press(view, "Enter");
    expect(props.submit).not.toHaveBeenCalled();
    press(view, "c", { ctrlKey: true });
    expect(props.interrupt).toHaveBeenCalledTimes(1);
    await rerender({ mode: "prompt" });
    expect(view.state.readOnly).toBe(false);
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

  it("shows the folder with ~ for home, the branch, the shell", async () => {
    await mount({ cwd: () => "/home/u/proj" });
    const chips = () => dom.container.querySelector("[data-tavro-prompt-chips]")?.textContent ?? "";
    await vi.waitFor(() => expect(chips()).toContain("~/proj"));
    await vi.waitFor(() => expect(chips()).toContain("main"));
    await vi.waitFor(() => expect(chips()).toContain("bash"));
    expect(calls("git_resolve_repo").at(-1)).toMatchObject({ cwd: "/home/u/proj" });
  });
});
