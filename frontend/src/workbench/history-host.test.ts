import { beforeEach, describe, expect, it, vi } from "vitest";
import { sharedNative as fake } from "../lib/testing/fake-native";
import { commandHistorySource } from "./history-host";
import { createWorkbenchStore } from "./model/store";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

beforeEach(() => {
  fake.clearCommands();
});

describe("the palette's command history", () => {
  it("asks the shared history for 60 matches, drops repeats and needs an active terminal", async () => {
    const store = createWorkbenchStore({ initialCwd: "/p", terminalEnhanced: () => false });
    store.getState().markBooted();
    const source = commandHistorySource(() => store);
    fake.commands.set("history_list", () => ["git status", "git log", "git status"]);

    expect(source.blocked()).toBeNull();
    expect(await source.search("git")).toEqual(["git status", "git log"]);
    expect(fake.calls.at(-1)).toEqual(["history_list", { query: "git", limit: 60 }]);

    fake.failing.set("history_list", "history unavailable");
    expect(await source.search("")).toEqual([]);

    store.getState().openFileTab("/p/a.ts");
    expect(source.blocked()).toBe("commandPalette.openTerminalHistory");
  });
});
