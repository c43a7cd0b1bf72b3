// A trigger whose floating code is not there yet: the press that asked for it still opens the
// menu, the keyboard opens it and gets it, a right click opens it at the pointer, and the trigger
// stays the same element throughout.
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { setupReactRoot } from "../test/react-root";

const dom = setupReactRoot();

let L: typeof import("./lazy-floating");
let M: typeof import("./menu");
let P: typeof import("./popover");
let T: typeof import("./tooltip");

// The test set-up loads the floating code for the views' tests; here each test starts without it.
// Whatever the last test's clean-up left for later (Radix returns focus after a tick) runs first.
beforeEach(async () => {
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
  vi.resetModules();
  L = await import("./lazy-floating");
  M = await import("./menu");
  P = await import("./popover");
  T = await import("./tooltip");
});

const byId = (id: string) => document.querySelector(`[data-testid="${id}"]`) as HTMLElement;
const menu = () => document.querySelector('[role="menu"]');

async function until(check: () => boolean) {
  await vi.waitFor(() => expect(check()).toBe(true));
}

/** Waits for the load the trigger started (joining it, not starting one). */
async function codeArrives() {
  await act(async () => {
    await L.loadFloating();
  });
}

function press(el: Element) {
  act(() => {
    el.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, cancelable: true, button: 0, pointerType: "mouse", pointerId: 1 }));
    el.dispatchEvent(new PointerEvent("pointerup", { bubbles: true, cancelable: true, button: 0, pointerType: "mouse", pointerId: 1 }));
    el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, detail: 1 }));
  });
}

function key(el: Element, name: string) {
  act(() => void el.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true })));
}

function Dropdown() {
  return (
    <M.DropdownMenu>
      <T.SimpleTooltip content="More">
        <M.DropdownMenuTrigger asChild>
          <button type="button" data-testid="trigger">
            more
          </button>
        </M.DropdownMenuTrigger>
      </T.SimpleTooltip>
      <M.DropdownMenuContent>
        <M.DropdownMenuItem>First</M.DropdownMenuItem>
        <M.DropdownMenuItem>Second</M.DropdownMenuItem>
      </M.DropdownMenuContent>
    </M.DropdownMenu>
  );
}

function Pop() {
  return (
    <P.Popover>
      <P.PopoverTrigger asChild>
        <button type="button" data-testid="trigger">
          info
        </button>
      </P.PopoverTrigger>
      <P.PopoverContent data-testid="popover">details</P.PopoverContent>
    </P.Popover>
  );
}

describe("a menu or popover whose code loads on first use", () => {
  it.each([
    ["a drop-down menu", Dropdown, () => menu()],
    ["a popover", Pop, () => document.querySelector('[data-testid="popover"]')],
  ])("%s opens on the first press, made before its code is there", async (_, View, shown) => {
    act(() => dom.root.render(<View />));
    const trigger = byId("trigger");
    expect(trigger.getAttribute("aria-expanded")).toBe("false");

    press(trigger);
    expect(shown()).toBeNull();
    await codeArrives();
    await until(() => shown() !== null);
    expect(byId("trigger")).toBe(trigger);
    expect(trigger.getAttribute("aria-expanded")).toBe("true");

    // A second press closes it: the first one's handlers are not run twice.
    press(trigger);
    await until(() => shown() === null);
    expect(trigger.getAttribute("aria-expanded")).toBe("false");
  });

  it("opens from the keyboard, moves the focus in, and gives it back to the trigger on close", async () => {
    act(() => dom.root.render(<Dropdown />));
    const trigger = byId("trigger");
    act(() => trigger.focus());
    key(trigger, "Enter");
    await codeArrives();
    await until(() => menu() !== null);
    expect(byId("trigger")).toBe(trigger);
    await until(() => menu()!.contains(document.activeElement));

    key(document.activeElement!, "Escape");
    await until(() => menu() === null);
    await until(() => document.activeElement === trigger);
  });

  it("opens a context menu at the pointer, keeping the area as it was", async () => {
    act(() =>
      dom.root.render(
        <M.ContextMenu>
          <M.ContextMenuTrigger asChild>
            <div data-testid="area">tree</div>
          </M.ContextMenuTrigger>
          <M.ContextMenuContent>
            <M.ContextMenuItem>Rename</M.ContextMenuItem>
          </M.ContextMenuContent>
        </M.ContextMenu>,
      ),
    );
    const area = byId("area");
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 120, clientY: 80, button: 2 });
    act(() => void area.dispatchEvent(event));
    // The page's own menu never shows.
    expect(event.defaultPrevented).toBe(true);
    await codeArrives();
    await until(() => menu() !== null);
    expect(byId("area")).toBe(area);
    expect(area.getAttribute("data-state")).toBe("open");
    // Placed beside the point (a side offset away, on whichever side fits).
    const wrapper = document.querySelector("[data-radix-popper-content-wrapper]") as HTMLElement;
    await until(() => {
      const at = /translate\((-?[\d.]+)px, (-?[\d.]+)px\)/.exec(wrapper.style.transform);
      return at !== null && Math.abs(Number(at[1]) - 120) <= 2 && Number(at[2]) === 80;
    });
  });

  it("keeps a focused tooltip trigger focused when the code arrives", async () => {
    act(() =>
      dom.root.render(
        <T.SimpleTooltip content="Close tab">
          <button type="button" data-testid="close">
            x
          </button>
        </T.SimpleTooltip>,
      ),
    );
    const button = byId("close");
    act(() => button.focus());
    // The first key in the window fetches the tooltips' code.
    key(button, "Shift");
    await codeArrives();
    expect(byId("close")).toBe(button);
    expect(document.activeElement).toBe(button);
    // The focus came before the code: its tooltip shows all the same.
    await until(() => document.querySelector('[role="tooltip"]')?.textContent === "Close tab");
  });

  it("shows no tooltip for a focus that moved on before the code arrived", async () => {
    act(() =>
      dom.root.render(
        <>
          <T.SimpleTooltip content="Close tab">
            <button type="button" data-testid="close">
              x
            </button>
          </T.SimpleTooltip>
          <button type="button" data-testid="other">
            y
          </button>
        </>,
      ),
    );
    act(() => byId("close").focus());
    act(() => byId("other").focus());
    await codeArrives();
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(document.querySelector('[role="tooltip"]')).toBeNull();
  });
});
