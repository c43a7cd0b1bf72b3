import { act } from "react";
import { setupReactRoot } from "../../test/react-root";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { workbenchTabs } from "../model/store";
import { initialCore } from "../model/tab-ops";
import { localSpaceActions } from "../testing/space-actions";
import { spacesStore } from "./spaces-store";
import { loadSpaceOverview, SpaceSwitcher, spaceSwitcherStore } from "./SpaceSwitcher";
import { LOCAL_ENV, type Space } from "./types";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));


const space = (id: string, name: string): Space => ({ id, name, root: `/${id}`, env: LOCAL_ENV, createdAt: 0, updatedAt: 0 });

const dom = setupReactRoot();
beforeEach(() => {
  workbenchTabs().setState(initialCore("/a", false));
  workbenchTabs().getState().markBooted();
});
afterEach(() => {
  document.body.innerHTML = "";
});

function fire(el: Element, type: string, init: Record<string, unknown> = {}) {
  act(() => {
    el.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, button: 0, pointerId: 1, ...init }));
  });
}

it("is hidden until the active space is known; a press that moves under 5 px switches spaces", async () => {
  const actions = localSpaceActions("/home/u");
  const stop = actions.followActiveSpace();
  act(() => dom.root.render(<SpaceSwitcher actions={actions} onCloseTab={() => {}} overviewBinding="Ctrl Shift S" />));
  expect(dom.container.querySelector('[data-testid="space-switcher"]')).toBeNull();

  act(() => spacesStore().getState().hydrate([space("default", "Default"), space("b", "Builds")], "default", {}));
  expect(dom.container.querySelector('[data-testid="space-switcher"]')?.textContent).toContain("Default");

  // The shortcut can open the overview before its code is there: it opens once the code is.
  act(() => spaceSwitcherStore.setState({ open: true }));
  await act(() => loadSpaceOverview());
  const rows = [...document.querySelectorAll<HTMLElement>('[data-testid="space-row"]')];
  expect(rows.map((r) => r.textContent)).toEqual([expect.stringContaining("Default"), expect.stringContaining("Builds")]);
  fire(rows[1]!, "pointerdown", { clientX: 10, clientY: 10 });
  fire(rows[1]!, "pointermove", { clientX: 13, clientY: 13 });
  fire(rows[1]!, "pointerup", { clientX: 13, clientY: 13 });
  expect(spacesStore().getState().activeId).toBe("b");
  expect(spaceSwitcherStore.getState().open).toBe(false);
  // The new active space had no tabs: nothing else changes.
  expect(workbenchTabs().getState().spaceForNewTabs).toBe("b");
  stop();
});
