import { afterEach, describe, expect, it, vi } from "vitest";
import { sharedNative as native } from "../lib/testing/fake-native";
import { memoryThemeFs, type MemoryThemeFs } from "./testing/memory-theme-fs";
import {
  createThemeTemplate,
  handleThemeEditRequest,
  ingestWrittenThemeFile,
  requestThemeEdit,
  THEME_EDIT_EVENT,
  type OpenTab,
  type ThemeFileBridgeDeps,
} from "./theme-file-bridge";
import { serializeTheme } from "./theme-files";
import type { Theme } from "./types";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

const CONFIG = "/cfg";
const THEMES = `${CONFIG}/themes`;

/** Deps over an in-memory list and file system, recording what the bridge did. */
function setup(initial: Theme[] = [], tabs: OpenTab[] = []) {
  const list: Theme[] = [...initial];
  const fs: MemoryThemeFs = memoryThemeFs(CONFIG);
  const actions: string[] = [];
  const deps: ThemeFileBridgeDeps = {
    fs,
    loadCustomThemes: async () => [...list],
    saveCustomTheme: async (theme) => {
      const at = list.findIndex((t) => t.id === theme.id);
      if (at >= 0) list.splice(at, 1);
      list.push(theme);
      actions.push(`save ${theme.id}`);
    },
    chooseTheme: async (id) => void actions.push(`choose ${id}`),
    openTabs: () => tabs,
    openFileTab: (path) => void actions.push(`open ${path}`),
    focusMainWindow: async () => void actions.push("focus"),
    newUuid: () => "0123abcd-ffff-4fff-8fff-ffffffffffff",
  };
  return { list, fs, actions, deps };
}

const mine: Theme = { id: "mine", name: "Mine", variants: { dark: { colors: { background: "#111" }, terminal: {} } } };

afterEach(() => vi.restoreAllMocks());

describe("theme-edit requests", () => {
  it("broadcast the request to every window", async () => {
    await requestThemeEdit({ action: "edit", id: "mine" });
    expect(native.emitted).toContainEqual([THEME_EDIT_EVENT, { action: "edit", id: "mine" }]);
  });

  it("create: stores the template, writes its file, chooses it, opens it and focuses the window", async () => {
    const { list, fs, actions, deps } = setup();
    await handleThemeEditRequest({ action: "create" }, deps);
    const path = `${THEMES}/my-theme-0123abcd.tavro-theme`;
    expect(list.map((t) => t.id)).toEqual(["my-theme-0123abcd"]);
    expect(fs.files.get(path)).toBe(serializeTheme(list[0]!));
    expect(actions).toEqual(["save my-theme-0123abcd", "choose my-theme-0123abcd", `open ${path}`, "focus"]);
  });

  it("edit: rewrites the file of a closed theme, but not one open in an editor tab", async () => {
    const closed = setup([mine]);
    await handleThemeEditRequest({ action: "edit", id: "mine" }, closed.deps);
    expect(closed.fs.files.has(`${THEMES}/mine.tavro-theme`)).toBe(true);
    expect(closed.actions).toEqual(["choose mine", `open ${THEMES}/mine.tavro-theme`, "focus"]);

    const open = setup([mine], [{ kind: "editor", path: `${THEMES}/mine.tavro-theme` }]);
    await handleThemeEditRequest({ action: "edit", id: "mine" }, open.deps);
    expect(open.fs.log.some((l) => l.startsWith("writeFile"))).toBe(false);
    expect(open.actions).toEqual(["choose mine", `open ${THEMES}/mine.tavro-theme`, "focus"]);
  });

  it("a tab of another kind with the same path does not count as open", async () => {
    const { fs, deps } = setup([mine], [{ kind: "preview", path: `${THEMES}/mine.tavro-theme` }]);
    await handleThemeEditRequest({ action: "edit", id: "mine" }, deps);
    expect(fs.files.has(`${THEMES}/mine.tavro-theme`)).toBe(true);
  });

  it("ignores an unknown id and malformed requests", async () => {
    const { fs, actions, deps } = setup([mine]);
    for (const payload of [{ action: "edit", id: "nord" }, { action: "edit" }, { action: "delete" }, null, "create"]) {
      await handleThemeEditRequest(payload, deps);
    }
    expect(actions).toEqual([]);
    expect(fs.log).toEqual([]);
  });

  it("ends quietly when the file cannot be written: nothing chosen, no tab, the created theme kept", async () => {
    const { list, fs, actions, deps } = setup();
    fs.failNext("writeFile", "No space left on device (os error 28)");
    await expect(handleThemeEditRequest({ action: "create" }, deps)).rejects.toBe("No space left on device (os error 28)");
    expect(actions).toEqual(["save my-theme-0123abcd"]);
    expect(list).toHaveLength(1);
  });
});

describe("saved theme files", () => {
  function saved(fs: MemoryThemeFs, path: string, content: string) {
    fs.dirs.add(path.slice(0, path.lastIndexOf("/")));
    fs.files.set(path, content);
  }

  it("takes up an editor save of a theme file anywhere, in any letter case, by the id inside", async () => {
    const { list, fs, deps } = setup([mine]);
    saved(fs, "/projects/x/Other.TAVRO-THEME", JSON.stringify({ ...mine, id: "renamed", name: "Renamed" }));
    await ingestWrittenThemeFile({ path: "/projects/x/Other.TAVRO-THEME", source: "editor" }, deps);
    expect(list.map((t) => t.id)).toEqual(["mine", "renamed"]);
  });

  it("ignores saves from other sources and other files", async () => {
    const { fs, deps } = setup();
    saved(fs, "/t/a.tavro-theme", JSON.stringify(mine));
    saved(fs, "/t/a.json", JSON.stringify(mine));
    await ingestWrittenThemeFile({ path: "/t/a.tavro-theme", source: "theme" }, deps);
    await ingestWrittenThemeFile({ path: "/t/a.tavro-theme" }, deps);
    await ingestWrittenThemeFile({ path: "/t/a.json", source: "editor" }, deps);
    expect(fs.log).toEqual([]);
  });

  it("leaves the stored theme unchanged when the content is invalid", async () => {
    const { list, fs, deps } = setup([mine]);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    saved(fs, "/t/mine.tavro-theme", JSON.stringify({ ...mine, name: " " }));
    await ingestWrittenThemeFile({ path: "/t/mine.tavro-theme", source: "editor" }, deps);
    expect(list).toEqual([mine]);
    expect(warn).toHaveBeenCalledWith("[tavro] theme not applied:", "name must be a non-empty string");
  });

  it("logs a failed read and skips replies that are not text", async () => {
    const { list, fs, deps } = setup();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await ingestWrittenThemeFile({ path: "/t/gone.tavro-theme", source: "editor" }, deps);
    expect(warn).toHaveBeenCalledWith("[tavro] theme ingest failed:", "No such file or directory (os error 2)");
    deps.fs = { ...fs, readFile: async () => ({ kind: "toolarge", size: 20e6, limit: 10485760 }) };
    await ingestWrittenThemeFile({ path: "/t/big.tavro-theme", source: "editor" }, deps);
    expect(list).toEqual([]);
  });
});

describe("the template", () => {
  it("is a valid dark theme whose id takes the first 8 characters of the UUID", async () => {
    const { validateTheme } = await import("./validate");
    const template = createThemeTemplate("9f8e7d6c-1111-4111-8111-111111111111");
    expect(template.id).toBe("my-theme-9f8e7d6c");
    expect(template.variants.light).toBeUndefined();
    expect(template.variants.dark?.terminal?.ansi).toBeUndefined();
    expect(validateTheme(template)).toEqual({ ok: true, theme: template });
  });
});
