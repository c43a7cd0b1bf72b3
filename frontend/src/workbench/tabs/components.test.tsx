import { act, type ReactNode } from "react";
import { sharedNative as native } from "../../lib/testing/fake-native";
import { setupReactRoot } from "../../test/react-root";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialCore } from "../model/tab-ops";
import { workbenchTabs } from "../model/store";
import type { TerminalTab } from "../../panes/types";
import { FileTabStrip } from "./FileTabStrip";
import { TabBar } from "./TabBar";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

beforeEach(() => {
  workbenchTabs().setState(initialCore("/home/u/proj", false));
  workbenchTabs().getState().markBooted();
});
afterEach(() => {
  document.body.innerHTML = "";
});
// Registered after the hook above, so the root is unmounted before the body is emptied.
const dom = setupReactRoot();

const render = (node: ReactNode) => act(() => dom.root.render(node));
const s = () => workbenchTabs().getState();
const noop = () => {};

function fire(el: Element, type: string, init: Record<string, unknown> = {}) {
  const Ctor = type.startsWith("pointer") ? PointerEvent : MouseEvent;
  act(() => {
    el.dispatchEvent(new Ctor(type, { bubbles: true, cancelable: true, button: 0, pointerId: 1, ...init }));
  });
}

function openContextMenu(el: Element): string[] {
  fire(el, "contextmenu", { button: 2, clientX: 5, clientY: 5 });
  return [...document.querySelectorAll('[role="menuitem"]')].map((m) => m.textContent ?? "");
}

function menuItem(label: string): HTMLElement {
  const item = [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')].find((m) => m.textContent === label);
  if (!item) throw new Error(`no menu item ${label}`);
  return item;
}

const barTabs = () => [...dom.container.querySelectorAll<HTMLElement>('[data-testid="bar-tab"]')];

describe("TabBar", () => {
  it("with one tab there is no close button, no Close entry, and a middle click does nothing", () => {
    const onCloseTab = vi.fn();
    render(<TabBar onCloseTab={onCloseTab} />);
    const [tab] = barTabs();
    expect(tab!.textContent).toBe("proj");
    expect(dom.container.querySelector('[aria-label="Close tab"]')).toBeNull();
    fire(tab!, "auxclick", { button: 1 });
    expect(onCloseTab).not.toHaveBeenCalled();
    expect(openContextMenu(tab!)).toEqual(["Rename", "Copy Path"]);
  });

  it("with two tabs each can be closed by its button or a middle click", () => {
    const onCloseTab = vi.fn();
    const second = s().newTab("/x/y");
    render(<TabBar onCloseTab={onCloseTab} />);
    expect(dom.container.querySelectorAll('[aria-label="Close tab"]')).toHaveLength(2);
    fire(barTabs()[1]!, "auxclick", { button: 1 });
    expect(onCloseTab).toHaveBeenCalledWith(second);
    expect(openContextMenu(barTabs()[0]!)).toEqual(["Rename", "Copy Path", "Close"]);
  });

  it("a 3 px drag is a click; a 5 px drag released in its own gap changes nothing", () => {
    s().newTab("/b");
    render(<TabBar onCloseTab={noop} />);
    barTabs().forEach((el, i) => {
      el.getBoundingClientRect = () => ({ left: i * 100, width: 100, top: 0, height: 30, right: i * 100 + 100, bottom: 30, x: i * 100, y: 0, toJSON: () => ({}) });
    });
    const [first] = barTabs();
    fire(first!, "pointerdown", { clientX: 50 });
    fire(first!, "pointermove", { clientX: 53 });
    fire(first!, "pointerup", { clientX: 53 });
    expect(s().activeId).toBe(1);

    act(() => s().setActiveId(s().tabs[1]!.id));
    const order = s().tabs;
    fire(first!, "pointerdown", { clientX: 50 });
    fire(first!, "pointermove", { clientX: 55 });
    fire(first!, "pointerup", { clientX: 55 });
    expect(s().tabs).toBe(order);
    expect(s().activeId).not.toBe(1);
  });

  it("renames in place; an empty name brings back the automatic label", async () => {
    render(<TabBar onCloseTab={noop} />);
    openContextMenu(barTabs()[0]!);
    fire(menuItem("Rename"), "click");
    const input = dom.container.querySelector<HTMLInputElement>('input[aria-label="Rename tab"]')!;
    expect(input.value).toBe("proj");
    input.value = "  build  ";
    act(() => {
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    });
    expect((s().tabs[0] as TerminalTab).customTitle).toBe("build");
    expect(barTabs()[0]!.textContent).toBe("build");

    openContextMenu(barTabs()[0]!);
    fire(menuItem("Rename"), "click");
    const again = dom.container.querySelector<HTMLInputElement>('input[aria-label="Rename tab"]')!;
    again.value = "";
    act(() => {
      again.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    });
    expect((s().tabs[0] as TerminalTab).customTitle).toBeUndefined();
    expect(barTabs()[0]!.textContent).toBe("proj");
  });
});

describe("FileTabStrip", () => {
  it("offers the copy actions for tabs with a path and copies the relative path", async () => {
    native.commands.set("plugin:clipboard-manager|write_text", () => null);
    s().openFileTab("/home/u/proj/src/a.ts", false);
    render(<FileTabStrip onCloseTab={noop} onCloseGroup={noop} explorerRoot="/home/u/proj" />);
    const tab = dom.container.querySelector('[data-testid="file-tab"]')!;
    expect(tab.querySelector("span.italic")?.textContent).toBe("a.ts");
    expect(openContextMenu(tab)).toEqual(["Copy Path", "Copy Relative Path", "Close"]);
    fire(menuItem("Copy Relative Path"), "click");
    await act(async () => {});
    // Through the native side's clipboard.
    expect(native.calls).toContainEqual(["plugin:clipboard-manager|write_text", { text: "src/a.ts", selection: "clipboard" }]);
  });

  it("is hidden while the group has no file tabs, and closes the whole group at once", () => {
    const onCloseGroup = vi.fn();
    render(<FileTabStrip onCloseTab={noop} onCloseGroup={onCloseGroup} explorerRoot={null} />);
    expect(dom.container.querySelector('[data-testid="file-tab-strip"]')).toBeNull();
    let a = 0;
    let b = 0;
    act(() => {
      a = s().openFileTab("/a.ts");
      b = s().openFileTab("/b.ts");
    });
    render(<FileTabStrip onCloseTab={noop} onCloseGroup={onCloseGroup} explorerRoot={null} />);
    expect(openContextMenu(dom.container.querySelector('[data-testid="file-tab"]')!)).toEqual(["Copy Path", "Close"]);
    fire(dom.container.querySelector('[aria-label="Close all files"]')!, "click");
    expect(onCloseGroup).toHaveBeenCalledWith([a, b]);
  });
});
