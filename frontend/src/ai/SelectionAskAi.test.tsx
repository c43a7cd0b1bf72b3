import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setupReactRoot } from "../test/react-root";
import { POPUP_LINGER_MS, popupPosition, SelectionAskAi } from "./SelectionAskAi";

describe("popupPosition", () => {
  it.each([
    ["above and centred on the pointer", 400, 300, 1200, { top: 268, left: 345 }],
    ["kept 8 px from the top and the left", 20, 10, 1200, { top: 8, left: 8 }],
    ["kept inside the right edge", 1190, 300, 1200, { top: 268, left: 1082 }],
  ])("%s", (_name, x, y, width, expected) => {
    expect(popupPosition(x, y, width)).toEqual(expected);
  });
});

describe("SelectionAskAi", () => {
  const dom = setupReactRoot();
  let selection: string | null;
  let ask: ReturnType<typeof vi.fn<() => void>>;
  let terminal: HTMLElement;
  let dock: HTMLElement;
  let elsewhere: HTMLElement;

  beforeEach(() => {
    vi.useFakeTimers();
    selection = "npm ERR! missing script";
    ask = vi.fn<() => void>();
    terminal = document.createElement("div");
    terminal.setAttribute("data-tavro-terminal", "3");
    dock = document.createElement("div");
    dock.setAttribute("data-ai-dock", "");
    elsewhere = document.createElement("div");
    document.body.append(terminal, dock, elsewhere);
    act(() =>
      dom.root.render(<SelectionAskAi readSelection={() => selection} ask={ask} keyLabel="Ctrl+Shift+J" label="Ask Tavro" />),
    );
  });

  afterEach(() => {
    terminal.remove();
    dock.remove();
    elsewhere.remove();
    vi.useRealTimers();
  });

  const popup = () => document.querySelector<HTMLElement>("[data-selection-ask-ai]");
  const mouse = (type: "mouseup" | "mousedown", target: Element, x = 300, y = 200) =>
    act(() => {
      target.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: x, clientY: y }));
      vi.advanceTimersByTime(0);
    });
  const settle = () => act(() => vi.advanceTimersByTime(POPUP_LINGER_MS));

  it("shows at the pointer after a selection in a terminal, reading it on the next tick", () => {
    act(() => {
      terminal.dispatchEvent(new MouseEvent("mouseup", { bubbles: true, clientX: 300, clientY: 200 }));
    });
    expect(popup()).toBeNull();
    act(() => vi.advanceTimersByTime(0));
    expect(popup()?.dataset.state).toBe("open");
    expect(popup()?.style.top).toBe("168px");
    expect(popup()?.style.left).toBe("245px");
    expect(popup()?.textContent).toContain("Ask Tavro");
    expect(popup()?.textContent).toContain("Ctrl+Shift+J");
  });

  it("stays hidden for a blank selection or a release outside terminals and editors", () => {
    selection = "  \n ";
    mouse("mouseup", terminal);
    expect(popup()).toBeNull();
    selection = "text";
    mouse("mouseup", elsewhere);
    expect(popup()).toBeNull();
  });

  it("a press in the dock leaves it open; a press elsewhere closes it after its fade", () => {
    mouse("mouseup", terminal);
    mouse("mousedown", dock);
    expect(popup()?.dataset.state).toBe("open");
    mouse("mousedown", elsewhere);
    expect(popup()?.dataset.state).toBe("closed");
    settle();
    expect(popup()).toBeNull();
  });

  it("Escape closes it and is taken, so nothing else acts on it", () => {
    mouse("mouseup", terminal);
    const key = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    act(() => void window.dispatchEvent(key));
    expect(key.defaultPrevented).toBe(true);
    expect(popup()?.dataset.state).toBe("closed");
    const again = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    act(() => void window.dispatchEvent(again));
    expect(again.defaultPrevented).toBe(false);
  });

  it("the button asks and closes", () => {
    mouse("mouseup", terminal);
    act(() => popup()!.querySelector("button")!.click());
    expect(ask).toHaveBeenCalledTimes(1);
    expect(popup()?.dataset.state).toBe("closed");
  });
});
