// Tooltips give way to menus: a tooltip still pending from a hover never opens over the menu a
// right click opened, one that is up goes when a menu opens, and none leaves an element behind.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuTrigger } from "./menu";
import { setupReactRoot } from "../test/react-root";
import { installTitleTooltips, TITLE_TOOLTIP_DELAY_MS } from "./title-tooltips";
import { SimpleTooltip } from "./tooltip";

const dom = setupReactRoot();

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
});

function fire(el: Element, type: string, init: Record<string, unknown> = {}) {
  const Ctor = type.startsWith("pointer") ? PointerEvent : MouseEvent;
  act(() => {
    el.dispatchEvent(new Ctor(type, { bubbles: true, cancelable: true, pointerType: "mouse", pointerId: 1, clientX: 10, clientY: 10, ...init }));
  });
}

const wait = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

const menuOpen = () => document.querySelector('[role="menu"]') !== null;
const titleTips = () => [...document.querySelectorAll('[data-testid="title-tooltip"]')].map((e) => e.textContent);
const radixTips = () => document.querySelectorAll('[data-slot="tooltip-content"]').length;

function closeMenu() {
  act(() => void document.activeElement?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
}

/** A tab-like area with a menu on its right click, holding a titled element and a tooltip button. */
function Area() {
  return (
    <ContextMenu>
      <ContextMenuTrigger asChild>
        <div data-testid="area">
          <span data-testid="titled" title="/home/u/project">project</span>
          <SimpleTooltip content="Close tab">
            <button type="button" data-testid="button">x</button>
          </SimpleTooltip>
        </div>
      </ContextMenuTrigger>
      <ContextMenuContent>
        <ContextMenuItem>Rename</ContextMenuItem>
        <ContextMenuItem title="You can restore it from the Trash later" data-testid="trash">Move to Trash</ContextMenuItem>
      </ContextMenuContent>
    </ContextMenu>
  );
}

describe("title tooltips", () => {
  let uninstall: () => void = () => {};
  beforeEach(() => {
    uninstall = installTitleTooltips(document);
    act(() => dom.root.render(<Area />));
  });
  afterEach(() => uninstall());

  const titled = () => document.querySelector('[data-testid="titled"]')!;

  it("shows the title after the hover delay and removes it when the pointer leaves", async () => {
    fire(titled(), "pointerover");
    await wait(TITLE_TOOLTIP_DELAY_MS - 1);
    expect(titleTips()).toEqual([]);
    await wait(1);
    expect(titleTips()).toEqual(["/home/u/project"]);
    fire(titled(), "pointerout", { relatedTarget: document.body });
    expect(titleTips()).toEqual([]);
  });

  it("a tooltip pending when the menu opens never shows, and nothing is left when the menu closes", async () => {
    fire(titled(), "pointerover");
    await wait(TITLE_TOOLTIP_DELAY_MS / 2);
    fire(titled(), "contextmenu", { button: 2 });
    expect(menuOpen()).toBe(true);
    await wait(TITLE_TOOLTIP_DELAY_MS * 4);
    expect(titleTips()).toEqual([]);
    closeMenu();
    await wait(TITLE_TOOLTIP_DELAY_MS * 4);
    expect(menuOpen()).toBe(false);
    expect(titleTips()).toEqual([]);
  });

  it("a shown tooltip goes when a menu opens without a pointer or key event reaching it", async () => {
    fire(titled(), "pointerover");
    await wait(TITLE_TOOLTIP_DELAY_MS);
    expect(titleTips()).toHaveLength(1);
    // A menu another view opened (a shortcut handled before the document saw the key).
    const menu = document.createElement("div");
    menu.setAttribute("role", "menu");
    await act(async () => {
      document.body.append(menu);
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(titleTips()).toEqual([]);
    // And while it is open, hovering outside it shows nothing.
    fire(titled(), "pointerout", { relatedTarget: document.body });
    fire(titled(), "pointerover");
    await wait(TITLE_TOOLTIP_DELAY_MS * 2);
    expect(titleTips()).toEqual([]);
    menu.remove();
  });

  it("an item of the open menu still shows its own title", async () => {
    fire(document.querySelector('[data-testid="area"]')!, "contextmenu", { button: 2 });
    fire(document.querySelector('[data-testid="trash"]')!, "pointerover");
    await wait(TITLE_TOOLTIP_DELAY_MS);
    expect(titleTips()).toEqual(["You can restore it from the Trash later"]);
    closeMenu();
    expect(titleTips()).toEqual([]);
  });
});

describe("tooltip components", () => {
  beforeEach(() => act(() => dom.root.render(<Area />)));
  const button = () => document.querySelector('[data-testid="button"]')!;

  it("a tooltip pending when the right click opens the menu stays closed, also after the menu closes", async () => {
    fire(button(), "pointermove");
    fire(button(), "pointerdown", { button: 2 });
    fire(button(), "contextmenu", { button: 2 });
    expect(menuOpen()).toBe(true);
    await wait(2000);
    expect(radixTips()).toBe(0);
    closeMenu();
    await wait(2000);
    expect(radixTips()).toBe(0);
  });

  it("an open tooltip closes when a menu opens and does not come back when it closes", async () => {
    fire(button(), "pointermove");
    await wait(2000);
    expect(radixTips()).toBe(1);
    fire(document.querySelector('[data-testid="area"]')!, "contextmenu", { button: 2 });
    await wait(0);
    expect(menuOpen()).toBe(true);
    expect(radixTips()).toBe(0);
    closeMenu();
    await wait(2000);
    expect(menuOpen()).toBe(false);
    expect(radixTips()).toBe(0);
  });
});
