import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setupReactRoot } from "../../test/react-root";
import type { LeafId } from "../../panes/leaf-id";
import { BlockHint } from "./BlockLayers";
import { HINT_RETURN_MS, type HintState, useHintShown } from "./hint-return";

const dom = setupReactRoot();

function Probe({ state }: { state: HintState }) {
  return <span>{useHintShown(state) ? "shown" : "not shown"}</span>;
}

const show = (state: HintState) => act(() => dom.root.render(<Probe state={state} />));
const text = () => dom.container.textContent;

describe("the untouched-terminal hint's return", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] }));
  afterEach(() => vi.useRealTimers());

  it("shows at once in an untouched terminal, never once it is dead", () => {
    show("visible");
    expect(text()).toBe("shown");
    show("dead");
    expect(text()).toBe("not shown");
  });

  it("comes back only once the emptied bar has stayed empty for a while", () => {
    show("visible");
    show("hidden");
    expect(text()).toBe("not shown");
    show("visible");
    expect(text()).toBe("not shown");
    act(() => vi.advanceTimersByTime(HINT_RETURN_MS - 1));
    expect(text()).toBe("not shown");
    act(() => vi.advanceTimersByTime(1));
    expect(text()).toBe("shown");
  });

  it("starts its wait again when a key comes before it ends", () => {
    show("hidden");
    show("visible");
    act(() => vi.advanceTimersByTime(HINT_RETURN_MS - 10));
    show("hidden");
    show("visible");
    act(() => vi.advanceTimersByTime(HINT_RETURN_MS - 10));
    expect(text()).toBe("not shown");
    act(() => vi.advanceTimersByTime(10));
    expect(text()).toBe("shown");
  });
});

describe("the hint in a pane", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] }));
  afterEach(() => vi.useRealTimers());

  // Imported with the file: loading the pane's module graph inside the test would count against its time.
  it("goes for good once its terminal is gone, and the page goes on", () => {
    act(() => dom.root.render(<BlockHint leafId={987654 as LeafId} />));
    expect(dom.container.querySelector('[data-testid="block-hint"]')?.getAttribute("data-state")).toBe("dead");
    act(() => vi.advanceTimersByTime(1000));
    expect(dom.container.innerHTML).toBe("");
  });
});
