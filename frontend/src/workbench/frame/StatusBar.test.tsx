// The status bar's breadcrumbs act only where there is a shell to change: a terminal tab's crumbs
// are buttons, those of a file or a commit graph are text, whether the bar is wide or narrow.
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setupReactRoot } from "../../test/react-root";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

const { StatusBar } = await import("./StatusBar");
const { workbenchTabs } = await import("../model/store");
const { initialCore } = await import("../model/tab-ops");

const dom = setupReactRoot();

// A bar in a page without layout measures 0 px wide: an observer that reports makes it narrow.
class ReportingObserver {
  constructor(private readonly report: () => void) {}
  observe() {
    this.report();
  }
  disconnect() {}
}

afterEach(() => vi.unstubAllGlobals());

const tabs = [
  { name: "terminal", open: () => {}, buttons: true },
  { name: "file", open: () => workbenchTabs().getState().openFileTab("/home/u/p/src/a.ts"), buttons: false },
  { name: "commit graph", open: () => workbenchTabs().getState().openCommitHistoryTab({ repoRoot: "/home/u/p/src" }), buttons: false },
];

describe("breadcrumbs", () => {
  for (const narrow of [false, true]) {
    it.each(tabs)(`of a $name tab are buttons only with a shell behind them (narrow: ${narrow})`, async ({ open, buttons }) => {
      if (narrow) vi.stubGlobal("ResizeObserver", ReportingObserver);
      const store = workbenchTabs();
      store.setState(initialCore("/home/u/p/src", false));
      store.getState().markBooted();
      open();
      await act(async () => dom.root.render(<StatusBar homeDir="/home/u" onSwitchEnv={() => {}} />));

      const nav = dom.container.querySelector('[data-testid="breadcrumbs"]')!;
      expect(nav.getAttribute("data-path")).toMatch(/^\/home\/u\/p\/src/);
      // Home, p (or the collapsed middle) and src: each a button, or none of them one.
      expect(nav.querySelectorAll("button").length).toBe(buttons ? 3 : 0);
      expect(nav.textContent).toContain("Home");
    });
  }
});
