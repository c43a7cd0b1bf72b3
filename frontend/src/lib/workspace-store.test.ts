import { beforeEach, describe, expect, it, vi } from "vitest";
import { settle, sharedNative as native } from "./testing/fake-native";
import {
  currentWorkspaceEnvKey,
  LOCAL_WORKSPACE_ENV,
  parseWorkspaceEnvKey,
  workspaceEnvKey,
  workspaceStore,
} from "./workspace-store";
import { refreshWslDistros, wslHome } from "./native-wsl";
import { eachAnswer } from "./testing/cases";

vi.mock("../ipc", () => import("./testing/mock-ipc"));

beforeEach(() => {
  native.calls.length = 0;
  native.failing.clear();
  native.commands.clear();
  workspaceStore.setState({ env: LOCAL_WORKSPACE_ENV, distros: [], loading: false, error: null });
});

describe("workspace keys", () => {
  eachAnswer("%j parses as %j", parseWorkspaceEnvKey, [
    ["local", { kind: "local" }],
    ["wsl:Ubuntu-22.04", { kind: "wsl", distro: "Ubuntu-22.04" }],
    ["wsl:", { kind: "wsl", distro: "" }],
    ["wsl:a:b", { kind: "wsl", distro: "a:b" }],
    ["WSL:Ubuntu", { kind: "local" }],
    ["", { kind: "local" }],
    ["remote", { kind: "local" }],
  ]);

  it("round-trips an env through its key", () => {
    for (const env of [LOCAL_WORKSPACE_ENV, { kind: "wsl", distro: "Debian" } as const]) {
      expect(parseWorkspaceEnvKey(workspaceEnvKey(env))).toEqual(env);
    }
    expect(parseWorkspaceEnvKey("local")).toBe(LOCAL_WORKSPACE_ENV);
  });
});

describe("workspaceStore", () => {
  it("setEnv with a WSL env records the distribution, also when it is already current", async () => {
    const { setEnv } = workspaceStore.getState();
    setEnv({ kind: "wsl", distro: "Debian" });
    setEnv({ kind: "wsl", distro: "Debian" });
    expect(currentWorkspaceEnvKey()).toBe("wsl:Debian");
    await settle();
    const writes = native.calls.filter(([cmd]) => cmd === "plugin:store|set");
    expect(writes.map(([, a]) => [a.key, a.value])).toEqual([
      ["lastWslDistro", "Debian"],
      ["lastWslDistro", "Debian"],
    ]);

    setEnv({ kind: "local" });
    expect(workspaceStore.getState().env).toBe(LOCAL_WORKSPACE_ENV);
    await settle();
    expect(native.calls.filter(([cmd]) => cmd === "plugin:store|set")).toHaveLength(2);
  });

  it("setEnv does not fail when recording the distribution fails", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    native.failing.set("plugin:store|set", "disk full");
    workspaceStore.getState().setEnv({ kind: "wsl", distro: "Arch" });
    await settle();
    expect(currentWorkspaceEnvKey()).toBe("wsl:Arch");
    expect(warn).toHaveBeenCalledWith("[tavro] could not record the last WSL distribution:", "disk full");
  });

  it("refreshWslDistros keeps the listing, and on failure an empty list and the error text without rejecting", async () => {
    const listing = [{ name: "Debian", default: true, running: false }];
    native.commands.set("wsl_list_distros", () => listing);
    const pending = refreshWslDistros();
    expect(workspaceStore.getState()).toMatchObject({ loading: true, error: null });
    await expect(pending).resolves.toEqual(listing);
    expect(workspaceStore.getState()).toMatchObject({ distros: listing, loading: false, error: null });

    native.commands.delete("wsl_list_distros");
    native.failing.set("wsl_list_distros", "wsl.exe not found");
    await expect(refreshWslDistros()).resolves.toEqual([]);
    expect(workspaceStore.getState()).toMatchObject({ distros: [], loading: false, error: "wsl.exe not found" });
  });

  it("wslHome asks the native side for the distribution's home", async () => {
    native.commands.set("wsl_home", (args) => `/home/${String(args.distro).toLowerCase()}`);
    await expect(wslHome("Debian")).resolves.toBe("/home/debian");
    expect(native.calls.at(-1)).toEqual(["wsl_home", { distro: "Debian" }]);
  });
});
