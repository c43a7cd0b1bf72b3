import { act } from "react";
import { setupReactRoot } from "../test/react-root";
import { beforeEach, describe, expect, it, vi } from "vitest";

const ipc = vi.hoisted(() => ({
  maximized: false,
  calls: [] as string[],
  resize: null as null | (() => void),
}));

vi.mock("../ipc", () => ({
  invoke: vi.fn((cmd: string) => {
    ipc.calls.push(cmd);
    return Promise.resolve(cmd === "plugin:window|is_maximized" ? ipc.maximized : null);
  }),
  listen: vi.fn((event: string, cb: () => void) => {
    if (event === "tavro://resize") ipc.resize = cb;
    return Promise.resolve(() => {});
  }),
  // The labels' language comes from the preferences, which load through the same module.
  emit: vi.fn(() => Promise.resolve()),
}));

const platform = vi.hoisted(() => ({ drawsWindowChrome: true }));
vi.mock("../lib/platform", () => platform);


const dom = setupReactRoot();

beforeEach(() => {
  ipc.maximized = false;
  ipc.calls = [];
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
    expect(ipc.calls).toEqual([
      "plugin:window|is_maximized",
      "plugin:window|minimize",
      "plugin:window|toggle_maximize",
      "plugin:window|close",
    ]);
  });

  it("offers Restore once a resize finds the window maximized", async () => {
    await render();
    ipc.maximized = true;
    await act(async () => ipc.resize?.());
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
