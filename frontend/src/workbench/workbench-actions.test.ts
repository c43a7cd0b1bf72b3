// The main window's own actions as the palette and the keys meet them.
import { beforeEach, describe, expect, it, vi } from "vitest";

const toast = vi.hoisted(() => vi.fn());
vi.mock("sonner", () => ({ toast }));
vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

// The toasts' code loads with the first toast; loaded up front, toasts are shown at once.
await (await import("../lib/toast")).loadToasts();
const { createWorkbenchActions } = await import("./workbench-actions");
const { createWorkbenchStore } = await import("./model/store");
const { frameStore } = await import("./frame/frame-store");
const { leafCount } = await import("../panes/pane-tree");

describe("workbench actions", () => {
  let wb: ReturnType<typeof createWorkbenchStore>;
  let actions: ReturnType<typeof createWorkbenchActions>;
  beforeEach(() => {
    toast.mockClear();
    wb = createWorkbenchStore({ initialCwd: "/w" });
    actions = createWorkbenchActions({
      workbench: () => wb,
      spaces: () => null,
      terminalDir: () => "/w",
      closeTab: () => {},
      openSettings: () => {},
    });
  });
  const action = (id: string) => actions.find((a) => a.id === id)!;

  it("the palette lists Toggle file explorer under View, and it shows and hides the sidebar", () => {
    const palette = action("sidebar.toggle").palette;
    expect(palette).toMatchObject({ title: "commandPalette.cmd.sidebar_toggle", group: "View", keywords: ["sidebar", "files", "explorer"] });
    const collapsed = frameStore().getState().sidebarCollapsed;
    action("sidebar.toggle").run();
    expect(frameStore().getState().sidebarCollapsed).toBe(!collapsed);
    action("sidebar.toggle").run();
    expect(frameStore().getState().sidebarCollapsed).toBe(collapsed);
  });

  it("Alt+digit jumps only to a tab that is there; past the last tab the key is the view's", () => {
    wb.getState().newTab("/w");
    const jump = action("tab.selectByIndex");
    const alt = (d: number) => ({ key: String(d), code: `Digit${d}`, altKey: true }) as KeyboardEvent;
    expect([1, 2, 3, 9].map((d) => jump.passKey?.(alt(d)) ?? false)).toEqual([false, false, true, true]);
    jump.run(alt(1));
    expect(wb.getState().activeId).toBe(wb.getState().tabs[0]!.id);
  });

  it("a split past four panes is refused and says so once per refusal", () => {
    const panes = () => {
      const tab = wb.getState().tabs.find((t) => t.id === wb.getState().activeId)!;
      return tab.kind === "terminal" ? leafCount(tab.paneTree) : 0;
    };
    for (let i = 0; i < 3; i++) action(i % 2 ? "pane.splitDown" : "pane.splitRight").run();
    expect(panes()).toBe(4);
    expect(toast).not.toHaveBeenCalled();
    action("pane.splitRight").run();
    expect(panes()).toBe(4);
    expect(toast).toHaveBeenCalledTimes(1);
    expect(toast).toHaveBeenCalledWith("Up to 4 terminals per tab", { id: "pane-limit" });
  });
});
