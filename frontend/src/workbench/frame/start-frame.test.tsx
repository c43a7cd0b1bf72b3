// The frame at a restart: until the saved layout is back, the explorer and the status bar name no
// folder (the tab shown before is about to be replaced); from then on, the restored tab's.
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { setupReactRoot } from "../../test/react-root";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

const { StatusBar } = await import("./StatusBar");
const { ExplorerSidebar } = await import("../explorer-host");
const { workbenchTabs } = await import("../model/store");
const { initialCore } = await import("../model/tab-ops");
const { restoreSpace } = await import("../spaces/snapshot");
const { explorerRoot } = await import("../model/derive");

const dom = setupReactRoot();

describe("the frame while the layout is restored", () => {
  it("names no folder before the restored tabs are in, then the restored tab's", async () => {
    const tabs = workbenchTabs();
    // The start's placeholder tab, in the launch folder.
    tabs.setState(initialCore("/launch", false));
    const draw = () =>
      act(async () => {
        dom.root.render(
          <>
            <ExplorerSidebar root={explorerRoot({ ...tabs.getState(), startDir: "/launch", homeDir: "/home/u" })} gitStatus={null} />
            <StatusBar homeDir="/home/u" onSwitchEnv={() => {}} />
          </>,
        );
      });
    const shown = () => ({
      explorer: dom.container.querySelector('[data-testid="explorer-panel"]')?.getAttribute("data-state"),
      crumbs: dom.container.querySelector('[data-testid="breadcrumbs"]')?.getAttribute("data-path") ?? null,
      text: dom.container.querySelector('[data-testid="breadcrumbs"]')?.textContent,
    });
    await draw();
    expect(shown()).toEqual({ explorer: "starting", crumbs: null, text: "" });

    const restored = restoreSpace({ tabs: [{ kind: "terminal", tree: { kind: "leaf", cwd: "/project", active: true } }], activeTabIndex: 0 }, "default", () =>
      tabs.getState().allocId(),
    );
    await act(async () => {
      tabs.getState().replaceTabs(restored.tabs, restored.activeTab!.id);
      tabs.getState().markBooted();
    });
    await draw();
    expect(dom.container.querySelector('[data-testid="explorer-panel"]')?.getAttribute("data-root")).toBe("/project");
    expect(shown().crumbs).toBe("/project");
  });
});
