import { act } from "react";
import { setupReactRoot } from "../../test/react-root";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { initialCore } from "../model/tab-ops";
import { workbenchTabs } from "../model/store";
import type { TerminalTab } from "../../panes/types";
import { noteLeafCwd, noteLeafExit, TerminalHost } from "./TerminalHost";
import { asLeafId as l } from "../../panes/leaf-id";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

// The terminal view needs a real emulator; here a pane only shows which leaf it hosts.
vi.mock("../../terminal", () => ({
  TerminalPane: (p: { leafId: string; visible: boolean; focused: boolean }) => (
    <div data-testid="pane" data-leaf={p.leafId} data-visible={String(p.visible)} data-focused={String(p.focused)} />
  ),
}));


const s = () => workbenchTabs().getState();
const dom = setupReactRoot();
beforeEach(() => {
  workbenchTabs().setState(initialCore("/p", false));
});

describe("pane callbacks", () => {
  it.each([
    { name: "the last pane of the window's only tab closes the window", extraTab: false, split: false, closes: true },
    { name: "the last pane of a tab closes that tab when others exist", extraTab: true, split: false, closes: false },
    { name: "one pane of a split closes only that pane", extraTab: false, split: true, closes: false },
  ])("$name", ({ extraTab, split, closes }) => {
    s().markBooted();
    if (extraTab) s().newTab("/other");
    if (split) s().splitActivePane(1, "row");
    const closeWindow = vi.fn();
    noteLeafExit(l(2), closeWindow);
    expect(closeWindow).toHaveBeenCalledTimes(closes ? 1 : 0);
    const stillThere = s().tabs.some((t) => t.kind === "terminal" && JSON.stringify(t.paneTree).includes('"id":2,'));
    expect(stillThere).toBe(closes);
  });

  it("authorizes a reported directory once, and again after a failure", async () => {
    const authorize = vi.fn().mockRejectedValueOnce("denied").mockResolvedValue("/ok");
    noteLeafCwd(l(2), "/p/fresh", authorize);
    await Promise.resolve();
    await Promise.resolve();
    noteLeafCwd(l(2), "/p/fresh", authorize);
    noteLeafCwd(l(2), "/p/fresh", authorize);
    expect(authorize).toHaveBeenCalledTimes(2);
    expect((s().tabs[0] as TerminalTab).cwd).toBe("/p/fresh");
  });
});

describe("TerminalHost", () => {
  const render = () =>
    act(() => dom.root.render(<TerminalHost authorize={async () => null} closeWindow={() => {}} />));

  it("mounts started terminal tabs only, showing the active tab's panes", () => {
    render();
    expect(dom.container.querySelectorAll('[data-testid="pane"]')).toHaveLength(0); // cold until booted
    act(() => {
      s().markBooted();
      s().newTabInSpace("default", "/cold");
      s().splitActivePane(1, "row");
    });
    const panes = [...dom.container.querySelectorAll<HTMLElement>('[data-testid="pane"]')];
    expect(panes.map((p) => [p.dataset.leaf, p.dataset.visible, p.dataset.focused])).toEqual([
      ["2", "true", "false"],
      [String((s().tabs[0] as TerminalTab).activeLeafId), "true", "true"],
    ]);
  });

  it("refuses a fifth pane: both split buttons are disabled and say why", () => {
    act(() => s().markBooted());
    render();
    for (let i = 0; i < 3; i++) act(() => void s().splitActivePane(1, "col"));
    const labels = [...dom.container.querySelectorAll<HTMLButtonElement>('[data-testid="pane-controls"] button[disabled]')].map((b) => b.getAttribute("aria-label"));
    expect(labels).toHaveLength(8);
    expect(new Set(labels)).toEqual(new Set(["Up to 4 terminals per tab"]));
    const split = dom.container.querySelectorAll<HTMLButtonElement>('[data-testid="pane-controls"] button:not([disabled])');
    expect([...split].every((b) => b.getAttribute("aria-label") === "Close terminal")).toBe(true);
  });
});
