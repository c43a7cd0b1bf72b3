import { act } from "react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { setupReactRoot } from "../test/react-root";
import { ExplorerPanel } from "./ExplorerPanel";
import { type Disk, fakeTreeDeps } from "./testing/fake-tree-deps";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

afterEach(() => {
  document.body.innerHTML = "";
});

// The document has no layout here: the list measures as one screen, so its rows render.
const sizes = ["clientHeight", "clientWidth"] as const;
const saved = sizes.map((k) => Object.getOwnPropertyDescriptor(HTMLElement.prototype, k));
beforeAll(() => {
  for (const k of sizes) Object.defineProperty(HTMLElement.prototype, k, { configurable: true, get: () => 600 });
});
afterAll(() => {
  sizes.forEach((k, i) => saved[i] && Object.defineProperty(HTMLElement.prototype, k, saved[i]));
});
const dom = setupReactRoot();

const settle = () => act(async () => new Promise((r) => setTimeout(r, 0)));
const rows = () => [...dom.container.querySelectorAll<HTMLElement>('[data-testid="explorer-row"]')].map((r) => r.dataset.rowPath);
const selected = () => dom.container.querySelector<HTMLElement>('[data-testid="explorer-row"][aria-selected="true"]')?.dataset.rowPath ?? null;
const list = () => dom.container.querySelector<HTMLElement>('[data-testid="explorer-list"]')!;

function key(k: string) {
  act(() => {
    list().dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
  });
}

function contextMenu(el: Element): string[] {
  act(() => {
    el.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: 5, clientY: 5 }));
  });
  return [...document.querySelectorAll('[role="menuitem"]')].map((m) => m.textContent ?? "");
}

async function mount(disk: Disk, activeFilePath: string | null = null) {
  const { deps: d, calls } = fakeTreeDeps(disk);
  const renamed = () => calls.filter((c) => c.startsWith("rename ")).map((c) => c.slice("rename ".length));
  const trashed = () => calls.filter((c) => c.startsWith("trash ")).map((c) => c.slice("trash ".length));
  const onOpenFile = vi.fn();
  const render = (active: string | null) =>
    act(() =>
      dom.root.render(<ExplorerPanel rootPath="/w" activeFilePath={active} gitStatus={null} onOpenFile={onOpenFile} onRevealInTerminal={() => {}} deps={d} />),
    );
  render(activeFilePath);
  await settle();
  return { onOpenFile, trashed, render, renamed };
}

describe("ExplorerPanel", () => {
  it("without a root shows the empty state", () => {
    act(() => dom.root.render(<ExplorerPanel rootPath={null} activeFilePath={null} gitStatus={null} onOpenFile={() => {}} />));
    expect(dom.container.textContent).toContain("No folder open yet");
  });

  it("moves through the rows with the arrow keys, opens folders and files", async () => {
    const { onOpenFile } = await mount({ "/w": ["src/", "a.txt"], "/w/src": ["main.ts"] });
    expect(rows()).toEqual(["/w/src", "/w/a.txt"]);
    key("ArrowDown");
    expect(selected()).toBe("/w/src");
    key("ArrowRight");
    await settle();
    expect(rows()).toEqual(["/w/src", "/w/src/main.ts", "/w/a.txt"]);
    key("ArrowRight");
    expect(selected()).toBe("/w/src/main.ts");
    key("ArrowLeft");
    expect(selected()).toBe("/w/src");
    key("ArrowLeft");
    expect(rows()).toEqual(["/w/src", "/w/a.txt"]);
    key("ArrowUp");
    expect(selected()).toBe("/w/src");
    key("ArrowDown");
    key("ArrowDown");
    expect(selected()).toBe("/w/a.txt");
    key("Enter");
    expect(onOpenFile).toHaveBeenCalledWith("/w/a.txt");
  });

  it("offers the root's menu on empty space and an entry's menu on a row; the first trash click deletes nothing", async () => {
    const { trashed } = await mount({ "/w": ["a.txt"] });
    expect(contextMenu(list())).toEqual(["Open in Terminal", "Show in Files", "New File", "New Folder", "Copy Path", "Refresh"]);
    act(() => void document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    document.body.querySelectorAll("[data-radix-popper-content-wrapper]").forEach((e) => e.remove());
    const row = dom.container.querySelector('[data-row-path="/w/a.txt"]')!;
    expect(contextMenu(row)).toEqual([
      "Open",
      "Show in Files",
      "New File",
      "New Folder",
      "Copy Path",
      "Copy Relative Path",
      "Rename",
      "Move to Trash",
    ]);
    const trash = () => document.querySelector<HTMLElement>('[data-testid="explorer-menu-trash"]')!;
    act(() => trash().click());
    expect(trashed()).toEqual([]);
    expect(trash().textContent).toBe("Click again to confirm");
    act(() => trash().click());
    await settle();
    expect(trashed()).toEqual(["/w/a.txt"]);
  });

  // Typing the new name into the field that took the focus, then Enter.
  const renameTo = async (name: string) => {
    const field = document.activeElement as HTMLInputElement;
    expect(field.dataset.testid).toBe("explorer-name-field");
    field.value = name;
    act(() => void field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true })));
    await settle();
  };

  it("F2 renames the selected file or folder; F2 with a modifier or nothing selected does nothing", async () => {
    const { renamed } = await mount({ "/w": ["src/", "a.txt"], "/w/src": [] });
    key("F2");
    expect(dom.container.querySelector('[data-testid="explorer-name-field"]')).toBeNull();
    key("ArrowDown");
    key("ArrowDown");
    act(() => void list().dispatchEvent(new KeyboardEvent("keydown", { key: "F2", ctrlKey: true, bubbles: true, cancelable: true })));
    expect(dom.container.querySelector('[data-testid="explorer-name-field"]')).toBeNull();
    key("F2");
    const field = dom.container.querySelector<HTMLInputElement>('[data-testid="explorer-name-field"]')!;
    expect(field.value).toBe("a.txt");
    // The base name is selected, ready to be typed over.
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 1]);
    await renameTo("b.txt");
    // The renamed file stays selected and the list has the keys again.
    expect(selected()).toBe("/w/b.txt");
    expect(document.activeElement).toBe(list());
    key("ArrowUp");
    expect(selected()).toBe("/w/src");
    key("F2");
    await renameTo("lib");
    expect(renamed()).toEqual(["/w/a.txt /w/b.txt", "/w/src /w/lib"]);
  });

  it("the menu's Rename starts the rename of the entry under the pointer, focus in its field", async () => {
    const { renamed } = await mount({ "/w": ["src/", "a.txt"], "/w/src": [] });
    contextMenu(dom.container.querySelector('[data-row-path="/w/src"]')!);
    act(() => document.querySelector<HTMLElement>('[data-testid="explorer-menu-rename"]')!.click());
    await settle();
    expect(document.querySelector('[role="menu"]')).toBeNull();
    await renameTo("source");
    expect(renamed()).toEqual(["/w/src /w/source"]);
  });

  it("follows the active file through collapsed folders and selects it", async () => {
    const { render } = await mount({ "/w": ["src/", "a.txt"], "/w/src": ["lib/"], "/w/src/lib": ["deep.ts"] });
    render("/w/src/lib/deep.ts");
    await settle();
    await settle();
    expect(rows()).toEqual(["/w/src", "/w/src/lib", "/w/src/lib/deep.ts", "/w/a.txt"]);
    expect(selected()).toBe("/w/src/lib/deep.ts");
  });
});
