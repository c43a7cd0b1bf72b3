// The notification centre from the keyboard: a row's Dismiss is reachable, and Delete dismisses.
import { act } from "react";
import { beforeEach, expect, it, vi } from "vitest";
import { attentionStore } from "../../ai/attention/store";
import { sharedNative as native } from "../../lib/testing/fake-native";
import { setupReactRoot } from "../../test/react-root";
import { AttentionBell, type AttentionBellProps } from "./AttentionBell";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

const dom = setupReactRoot();

beforeEach(() => {
  native.reset();
  native.commands.set("agent_hooks_status", () => ({ installed: true }));
  document.body.innerHTML = "";
  act(() => {
    attentionStore.setState({ notifications: [] });
    attentionStore.getState().pushNotification("terminal", "claude", "attention", 1, 2);
    attentionStore.getState().pushNotification("terminal", "claude", "finished", 1, 3);
  });
});

async function openPanel(onActivate: AttentionBellProps["onActivate"] = () => {}) {
  act(() => dom.root.render(<AttentionBell onActivate={onActivate} onOpenDock={() => {}} />));
  const trigger = dom.container.querySelector<HTMLElement>('[data-testid="notifications"]')!;
  act(() => {
    trigger.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, cancelable: true, button: 0, pointerId: 1 }));
    trigger.click();
  });
  // The list's code comes with the first open; the popover opens once it is there.
  await act(async () => {
    await import("./AttentionList");
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
  return () => [...document.querySelectorAll<HTMLElement>('[data-testid="notification-row"]')];
}

it("dismisses the focused notification with Delete, and leaves the others", async () => {
  const rows = await openPanel();
  expect(rows()).toHaveLength(2);
  const first = rows()[0]!;
  act(() => first.focus());
  act(() => {
    first.dispatchEvent(new KeyboardEvent("keydown", { key: "Delete", bubbles: true, cancelable: true }));
  });
  expect(rows()).toHaveLength(1);
  expect(attentionStore.getState().notifications.map((n) => n.kind)).toEqual(["attention"]);
});

it("dismisses with its Dismiss button without going to the pane", async () => {
  const onActivate = vi.fn();
  const rows = await openPanel(onActivate);
  act(() => rows()[0]!.querySelector<HTMLButtonElement>('[data-testid="notification-dismiss"]')!.click());
  expect(rows()).toHaveLength(1);
  expect(onActivate).not.toHaveBeenCalled();
});
