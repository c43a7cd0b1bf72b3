import { act } from "react";
import { setupReactRoot } from "../test/react-root";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { settle, sharedNative as native } from "../lib/testing/fake-native";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

const platform = vi.hoisted(() => ({ drawsWindowChrome: true }));
vi.mock("../lib/platform", () => platform);


const dom = setupReactRoot();

let maximized = false;
beforeEach(() => {
  native.reset();
  maximized = false;
  native.commands.set("plugin:window|is_maximized", () => maximized);
  for (const cmd of ["minimize", "toggle_maximize", "close"]) native.commands.set(`plugin:window|${cmd}`, () => null);
  platform.drawsWindowChrome = true;
});


async function render(closeOnly = false) {
  const { WindowControls } = await import("./window-controls");
  await act(async () => dom.root.render(<WindowControls closeOnly={closeOnly} />));
}

const labels = () => [...dom.container.querySelectorAll("button")].map((b) => [b.getAttribute("aria-label"), b.title]);

describe("WindowControls", () => {
  it("draws minimize, maximize and close, each calling its window command", async () => {
    await render();
    expect(labels()).toEqual([
      ["Minimize", "Minimize"],
      ["Maximize", "Maximize"],
      ["Close", "Close"],
    ]);
    for (const button of dom.container.querySelectorAll("button")) act(() => button.click());
    await settle();
    // The labels' language comes from the preferences, which may load through the same side.
    expect(native.calls.map(([cmd]) => cmd).filter((cmd) => cmd.startsWith("plugin:window|"))).toEqual([
      "plugin:window|is_maximized",
      "plugin:window|minimize",
      "plugin:window|toggle_maximize",
      "plugin:window|close",
    ]);
  });

  it("offers Restore once a resize finds the window maximized", async () => {
    await render();
    maximized = true;
    await act(async () => native.deliver("tavro://resize"));
    expect(labels()[1]).toEqual(["Restore", "Restore"]);
  });

  it("draws only Close in the closeOnly form", async () => {
    await render(true);
    expect(labels()).toEqual([["Close", "Close"]]);
  });

  it("draws nothing where the system draws the frame", async () => {
    platform.drawsWindowChrome = false;
    await render();
    expect(dom.container.innerHTML).toBe("");
  });
});
