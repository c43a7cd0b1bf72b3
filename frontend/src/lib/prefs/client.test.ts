import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeNative, settle, sharedNative } from "../testing/fake-native";
import { BG_IMAGE_SHADOW_KEY, BG_KIND_SHADOW_KEY, createPrefs } from "./client";
import { PREF_DEFAULTS, type PrefKey } from "./schema";

// Each window here gets its own fake native side's IPC; the page's ipc module is never reached.
vi.mock("../../ipc", () => import("../testing/mock-ipc"));
sharedNative.failing.set("listen", "the page's ipc module is not used here");

const FILE = "tavro-settings.json";

let native: FakeNative;
beforeEach(() => {
  native = new FakeNative();
  localStorage.clear();
});
afterEach(() => {
  localStorage.clear();
  expect(sharedNative.calls).toEqual([]);
});

function window(options: Parameters<typeof createPrefs>[1] = {}) {
  const ipc = native.window();
  return { ipc, ...createPrefs(ipc, options) };
}

describe("writePref", () => {
  it("sets the key, saves the file, then tells every window, in that order", async () => {
    const w = window();
    await w.writePref("terminalFontSize", 18);
    expect(native.log).toEqual([`set ${FILE} terminalFontSize`, `save ${FILE}`, "emit tavro://prefs-changed"]);
    expect(native.disk(FILE)).toEqual({ terminalFontSize: 18 });
  });

  it.each(["plugin:store|set", "plugin:store|save"])("stops at a failing %s and sends no change event", async (cmd) => {
    const w = window();
    native.failing.set(cmd, "disk full");
    await expect(w.writePref("vimMode", true)).rejects.toBe("disk full");
    expect(native.log.filter((l) => l.startsWith("emit"))).toEqual([]);
  });

  it("opens the file once, with no defaults and a 200 ms auto-save", async () => {
    const ipc = native.window();
    const invoke = vi.spyOn(ipc, "invoke");
    const w = createPrefs(ipc);
    await w.writePref("vimMode", true);
    await w.loadPrefs();
    const loads = invoke.mock.calls.filter(([cmd]) => cmd === "plugin:store|load");
    expect(loads).toEqual([["plugin:store|load", { path: FILE, options: { defaults: {}, autoSave: 200 } }]]);
  });

  it("retries opening the file after a failed load", async () => {
    const w = window();
    native.failing.set("plugin:store|load", "cannot parse");
    await expect(w.loadPrefs()).rejects.toBe("cannot parse");
    native.failing.delete("plugin:store|load");
    await expect(w.loadPrefs()).resolves.toEqual(PREF_DEFAULTS);
  });
});

describe("setters", () => {
  it.each<[string, unknown, PrefKey, unknown]>([
    ["setTerminalFontSize", 7.6, "terminalFontSize", 8],
    ["setTerminalFontSize", 40, "terminalFontSize", 32],
    ["setTerminalLetterSpacing", -2.5, "terminalLetterSpacing", -2],
    ["setTerminalFontWeight", " bold ", "terminalFontWeight", "bold"],
    ["setTerminalFontWeight", "700", "terminalFontWeight", "normal"],
    ["setClaudeCliModel", "gpt", "claudeCliModel", "default"],
    ["setBackgroundImageId", null, "backgroundImageId", null],
    ["setTheme", "dark", "theme", "dark"],
    ["setAiAlwaysAllowTools", ["bash_run", "edit", "edit"], "aiAlwaysAllowTools", ["edit"]],
  ])("%s(%j) writes %s = %j", async (setter, given, key, written) => {
    const w = window();
    await (w.setters as unknown as Record<string, (v: unknown) => Promise<void>>)[setter]?.(given);
    expect(native.disk(FILE)[key]).toEqual(written);
  });

  it("setAlwaysAllowTools, addAlwaysAllowTool and removeAlwaysAllowTool keep the list clean", async () => {
    const w = window();
    await w.setAlwaysAllowTools(["bash_run", "edit", "edit"]);
    expect(native.disk(FILE).aiAlwaysAllowTools).toEqual(["edit"]);
    await Promise.all([w.addAlwaysAllowTool("write_file"), w.addAlwaysAllowTool("multi_edit")]);
    expect(native.disk(FILE).aiAlwaysAllowTools).toEqual(["edit", "write_file", "multi_edit"]);
    await w.addAlwaysAllowTool("edit");
    await w.addAlwaysAllowTool("rm_rf");
    await w.removeAlwaysAllowTool("edit");
    expect(native.disk(FILE).aiAlwaysAllowTools).toEqual(["write_file", "multi_edit"]);
  });

  it("setLspActivation sets and removes one entry of the stored map", async () => {
    native.seed(FILE, { lspActivation: { rust: "dismissed" } });
    const w = window();
    await Promise.all([w.setLspActivation("typescript", "enabled"), w.setLspActivation("python", "enabled")]);
    await w.setLspActivation("rust", null);
    expect(native.disk(FILE).lspActivation).toEqual({ typescript: "enabled", python: "enabled" });
  });
});

describe("usage records", () => {
  const day = (d: number) => new Date(2026, 2, d, 12);

  it("adds a turn's usage to today's record; a missing cost adds 0", async () => {
    const w = window({ now: () => day(7) });
    await w.recordAiUsage({ inputTokens: 10, outputTokens: 5, cacheReadInputTokens: 2, cacheCreationInputTokens: 1, numTurns: 3, totalCostUsd: 0.5 });
    await w.recordAiUsage({ inputTokens: 1, outputTokens: 1, cacheReadInputTokens: 0, cacheCreationInputTokens: 0, numTurns: 1 });
    expect(native.disk(FILE).aiUsageDaily).toEqual({
      "2026-03-07": { inTok: 11, outTok: 6, cacheRead: 2, cacheWrite: 1, requests: 2, turns: 4, costUsd: 0.5 },
    });
  });

  it("keeps the last 30 days: the 31st distinct day drops the oldest", async () => {
    let d = 1;
    const w = window({ now: () => day(d) });
    for (; d <= 31; d++) await w.recordAiUsage({ inputTokens: d });
    const days = Object.keys(native.disk(FILE).aiUsageDaily as object).sort();
    expect(days).toHaveLength(30);
    expect(days[0]).toBe("2026-03-02");
    expect(days[29]).toBe("2026-03-31");
  });

  it("records a trim: the total and the category's entry, two writes", async () => {
    native.seed(FILE, { aiTokenSaverSaved: 100, aiTokenSaverStats: { git: { count: 1, saved: 100, before: 400 } } });
    const w = window();
    await w.recordTokenSaverStat("git", 10.6, 50.2);
    await w.recordTokenSaverStat("tests", 5, 9);
    expect(native.disk(FILE)).toMatchObject({
      aiTokenSaverSaved: 116,
      aiTokenSaverStats: { git: { count: 2, saved: 111, before: 450 }, tests: { count: 1, saved: 5, before: 9 } },
    });
    expect(native.log.filter((l) => l.startsWith("set"))).toHaveLength(4);
  });

  it.each([0, -3, Number.NaN, "12"])("writes nothing for a saved count of %j", async (saved) => {
    const w = window();
    await w.recordTokenSaverStat("git", saved as number, 100);
    expect(native.log).toEqual([]);
  });
});

describe("following changes", () => {
  it("calls back for the 65 keys of this file only, once per notification", async () => {
    const w = window();
    const seen: Array<[string, unknown]> = [];
    const stop = await w.subscribePrefs((key, value) => seen.push([key, value]));
    await w.writePref("theme", "dark");
    await native.window().emit("tavro://prefs-changed", { key: "showHiddenDirectories", value: true });
    await native.window().emit("tavro://prefs-changed", { key: "nonsense", value: 1 });
    await native.window().invoke("plugin:store|set", { rid: await openOther(), key: "theme", value: "light" });
    await native.window().invoke("plugin:store|delete", { rid: await w.prefsFile.handle(), key: "theme" });
    await settle();
    // the plugin's own notice, the broadcast, then the removal (no value)
    expect(seen).toEqual([
      ["theme", "dark"],
      ["theme", "dark"],
      ["theme", undefined],
    ]);
    stop();
    await w.writePref("theme", "light");
    await settle();
    expect(seen).toHaveLength(3);
  });

  async function openOther(): Promise<number> {
    return native.window().invoke<number>("plugin:store|load", { path: "tavro-spaces.json" });
  }
});

describe("prefsStore across windows", () => {
  it("a write in one window reaches the other window's store without a reload", async () => {
    native.seed(FILE, { terminalFontSize: 13 });
    const main = window();
    const settings = window();
    await Promise.all([main.prefsStore.getState().init(), settings.prefsStore.getState().init()]);
    expect(main.prefsStore.getState()).toMatchObject({ hydrated: true, terminalFontSize: 13 });

    const heard: number[] = [];
    main.prefsStore.subscribe((s, prev) => s.terminalFontSize !== prev.terminalFontSize && heard.push(s.terminalFontSize));
    await settings.setters.setTerminalFontSize(19.2);
    await settle();
    expect(main.prefsStore.getState().terminalFontSize).toBe(19);
    expect(settings.prefsStore.getState().terminalFontSize).toBe(19);
    expect(heard).toEqual([19]); // the second notice of the same value changes nothing
  });

  it("a removed key falls back to its default", async () => {
    native.seed(FILE, { theme: "dark" });
    const w = window();
    await w.prefsStore.getState().init();
    await native.window().invoke("plugin:store|delete", { rid: await w.prefsFile.handle(), key: "theme" });
    await settle();
    expect(w.prefsStore.getState().theme).toBe("system");
  });

  it("starts once; a failed start is forgotten and the next call tries again", async () => {
    const w = window();
    native.failing.set("plugin:store|entries", "store file unreadable");
    const init = w.prefsStore.getState().init;
    await expect(init()).rejects.toBe("store file unreadable");
    expect(w.prefsStore.getState().hydrated).toBe(false);
    expect(w.ipc.listenerCount()).toBe(0);

    native.failing.delete("plugin:store|entries");
    const first = init();
    expect(init()).toBe(first);
    await first;
    expect(w.prefsStore.getState().hydrated).toBe(true);
    expect(w.ipc.listenerCount()).toBe(2);
  });

  it("a change made while the file is being read is not lost", async () => {
    const w = window();
    const other = window();
    // Hold the read's answer (taken before the change) until the change has been announced.
    let release = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    const invoke = w.ipc.invoke.bind(w.ipc);
    vi.spyOn(w.ipc, "invoke").mockImplementation(async <T>(cmd: string, args?: Record<string, unknown>) => {
      const answer = await invoke<T>(cmd, args);
      if (cmd === "plugin:store|entries") await gate;
      return answer;
    });
    const loading = w.prefsStore.getState().init();
    await settle();
    await other.writePref("vimMode", true);
    await settle();
    release();
    await loading;
    expect(w.prefsStore.getState().vimMode).toBe(true);
  });
});

describe("wallpaper shadows", () => {
  it("are written at start and whenever the wallpaper keys change; an empty image id removes its shadow", async () => {
    native.seed(FILE, { backgroundKind: "image", backgroundImageId: "bg-1" });
    const w = window();
    await w.prefsStore.getState().init();
    expect(localStorage.getItem(BG_KIND_SHADOW_KEY)).toBe("image");
    expect(localStorage.getItem(BG_IMAGE_SHADOW_KEY)).toBe("bg-1");
    expect(w.readBackgroundShadow()).toEqual({ active: true, imageId: "bg-1" });

    await w.setters.setBackgroundImageId("");
    await settle();
    expect(localStorage.getItem(BG_IMAGE_SHADOW_KEY)).toBeNull();
    expect(w.readBackgroundShadow()).toEqual({ active: false, imageId: null });

    await w.setters.setBackgroundImageId("bg-2");
    await w.setters.setBackgroundKind("none");
    await settle();
    expect(w.readBackgroundShadow()).toEqual({ active: false, imageId: "bg-2" });
  });

  it("failing or missing local storage gives no wallpaper and breaks nothing", async () => {
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("denied");
      },
    } as unknown as Storage;
    for (const storage of [() => broken, () => null]) {
      const w = window({ storage });
      await w.prefsStore.getState().init();
      expect(w.prefsStore.getState().hydrated).toBe(true);
      expect(w.readBackgroundShadow()).toEqual({ active: false, imageId: null });
    }
  });
});

describe("AI key announcements", () => {
  it("reach listeners in every window", async () => {
    const a = window();
    const b = window();
    const heard: string[] = [];
    const stop = b.onAiKeysChanged(() => heard.push("b"));
    await settle();
    await a.notifyAiKeysChanged();
    await settle();
    expect(heard).toEqual(["b"]);
    stop();
    await a.notifyAiKeysChanged();
    await settle();
    expect(heard).toEqual(["b"]);
  });
});
