// The window's end: what the page still has to store reaches the native side before the window goes.
import { afterEach, describe, expect, it, vi } from "vitest";
import { openStoreFile, type StoreIpc } from "../lib/native-store";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));
const { endWindow, onWindowClosing } = await import("./window-start");

/** A store plugin whose answers wait until `answer()`; `calls` lists what reached it. */
function slowPlugin() {
  const calls: string[] = [];
  const waiting: Array<() => void> = [];
  const ipc: StoreIpc = {
    invoke: <T>(cmd: string, args?: Record<string, unknown>) => {
      if (cmd === "plugin:store|load") return Promise.resolve(7 as T);
      calls.push(`${cmd.replace("plugin:store|", "")} ${String(args?.key ?? "")}`.trim());
      return new Promise<T>((resolve) => waiting.push(() => resolve(null as T)));
    },
  };
  return { ipc, calls, answer: () => waiting.splice(0).forEach((r) => r()) };
}

const turns = async (n = 10) => {
  for (let i = 0; i < n; i++) await Promise.resolve();
};

describe("endWindow", () => {
  const offs: Array<() => void> = [];
  afterEach(() => {
    offs.splice(0).forEach((off) => off());
    vi.useRealTimers();
  });

  it("waits for the writes made before it and by its closing hooks, then destroys the window", async () => {
    const plugin = slowPlugin();
    const file = openStoreFile("tavro-spaces.json", { autoSave: 500 }, plugin.ipc);
    const order: string[] = [];
    void file.set("spaces", []);
    offs.push(onWindowClosing(() => void file.set("state:default", { tabs: [], activeTabIndex: 0 })));
    const ended = endWindow({ destroy: async () => void order.push("destroy") });
    await turns();
    expect(plugin.calls).toEqual(["set spaces", "set state:default"]);
    expect(order).toEqual([]);
    plugin.answer();
    await ended;
    expect(order).toEqual(["destroy"]);
  });

  it("a write that is never answered keeps the window only for a while", async () => {
    vi.useFakeTimers();
    const plugin = slowPlugin();
    const file = openStoreFile("tavro-settings.json", { autoSave: 500 }, plugin.ipc);
    void file.set("theme", "dark");
    const destroy = vi.fn(async () => {});
    const ended = endWindow({ destroy, limitMs: 5000 });
    await vi.advanceTimersByTimeAsync(4999);
    expect(destroy).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await ended;
    expect(destroy).toHaveBeenCalledTimes(1);
    plugin.answer();
  });
});
