import { describe, expect, it, onTestFinished, vi } from "vitest";
import { sharedNative as native } from "../lib/testing/fake-native";
import { LOCAL_WORKSPACE_ENV, workspaceStore } from "../lib/workspace-store";
import { findBuiltinTheme } from "./builtin-themes";
import { memoryThemeFs } from "./testing/memory-theme-fs";
import { nativeThemeFileSystem } from "./native-theme-files";
import { createThemeTemplate } from "./theme-file-bridge";
import {
  deleteThemeFile,
  isThemeFilePath,
  serializeTheme,
  themeFileName,
  themeFilePath,
  writeThemeFile,
} from "./theme-files";
import type { Theme } from "./types";
import { parseThemeText, validateTheme } from "./validate";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

const CONFIG = "/home/u/.config/app.tavro.desktop";
const local = { kind: "local" };

describe("theme file names", () => {
  it("are the id with the theme extension, and only valid ids name files", () => {
    expect(themeFileName("my-theme-1a2b3c4d")).toBe("my-theme-1a2b3c4d.tavro-theme");
    for (const bad of ["../escape", "a", "Upper", "a/b", "", "-x"]) {
      expect(() => themeFileName(bad), bad).toThrow();
    }
  });

  it("are recognised by their ending in any letter case", () => {
    const cases: Array<[string, boolean]> = [
      ["/x/y/mine.tavro-theme", true],
      ["C:/Users/me/NORD.TAVRO-THEME", true],
      ["/x/mine.Tavro-Theme", true],
      ["/x/mine.tavro-theme.bak", false],
      ["/x/mine.json", false],
      ["/x/tavro-theme", false],
    ];
    for (const [path, expected] of cases) expect(isThemeFilePath(path), path).toBe(expected);
  });
});

describe("writeThemeFile", () => {
  it("creates the themes folder on first write, then writes JSON indented by two spaces", async () => {
    const fs = memoryThemeFs(CONFIG);
    const theme = createThemeTemplate("1a2b3c4d-0000-0000-0000-000000000000");
    const path = await writeThemeFile(theme, fs);
    expect(path).toBe(`${CONFIG}/themes/my-theme-1a2b3c4d.tavro-theme`);
    expect(fs.log).toEqual([
      `stat ${CONFIG}/themes`,
      `createDir ${CONFIG}/themes`,
      `writeFile ${path} (theme)`,
    ]);
    const text = fs.files.get(path)!;
    expect(text).toBe(JSON.stringify(theme, null, 2));
    expect(text.split("\n")[1]).toBe('  "id": "my-theme-1a2b3c4d",');

    fs.log.length = 0;
    await writeThemeFile({ ...theme, name: "Renamed" }, fs);
    expect(fs.log).toEqual([`stat ${CONFIG}/themes`, `writeFile ${path} (theme)`]);
    expect(JSON.parse(fs.files.get(path)!).name).toBe("Renamed");
  });

  it("fails when the folder cannot be created, writing nothing", async () => {
    const fs = memoryThemeFs(CONFIG);
    fs.failNext("createDir", "Permission denied (os error 13)");
    await expect(writeThemeFile(createThemeTemplate(), fs)).rejects.toBe("Permission denied (os error 13)");
    expect(fs.files.size).toBe(0);
  });

  it("round-trips every field through the file", async () => {
    const fs = memoryThemeFs(CONFIG);
    const themes: Theme[] = [
      createThemeTemplate(),
      { ...findBuiltinTheme("nord")!, id: "nord" },
      {
        id: "full-theme",
        name: "Full",
        description: "All fields",
        author: "someone",
        editorTheme: { light: "github-light", dark: "dracula" },
        variants: {
          light: { colors: { background: "oklch(98% 0 0)", radius: "12px" }, terminal: {} },
          dark: {
            colors: { background: "rgba(0,0,0,0.5)" },
            terminal: { background: "#000", cursor: "", ansi: Array.from({ length: 16 }, (_, i) => `#${i}${i}${i}`) },
          },
        },
      },
    ];
    for (const original of themes) {
      const normalised = validateTheme(original);
      expect(normalised.ok).toBe(true);
      if (!normalised.ok) continue;
      const path = await writeThemeFile(normalised.theme, fs);
      const reply = await fs.readFile(path);
      expect(reply.kind).toBe("text");
      if (reply.kind !== "text") continue;
      expect(parseThemeText(reply.content)).toEqual({ ok: true, theme: normalised.theme });
      expect(serializeTheme(normalised.theme)).toBe(reply.content);
    }
  });

  it("writes the fields in reading order", () => {
    const text = serializeTheme({
      variants: { dark: { colors: { background: "#000" } } },
      editorTheme: { dark: "nord" },
      author: "a",
      description: "d",
      name: "N",
      id: "ordered",
    });
    expect(Object.keys(JSON.parse(text))).toEqual(["id", "name", "description", "author", "editorTheme", "variants"]);
  });
});

describe("deleteThemeFile", () => {
  it("moves the file to the trash and ignores a missing one", async () => {
    const fs = memoryThemeFs(CONFIG);
    const path = await writeThemeFile(createThemeTemplate("abcdef12"), fs);
    await deleteThemeFile("my-theme-abcdef12", fs);
    expect(fs.trash).toEqual([path]);
    await expect(deleteThemeFile("my-theme-abcdef12", fs)).resolves.toBeUndefined();
    await expect(deleteThemeFile("../../etc", fs)).resolves.toBeUndefined();
    expect(fs.log.filter((l) => l.startsWith("remove"))).toHaveLength(2);
  });
});

describe("the native file system", () => {
  it("uses the local machine's commands with the names and arguments they take", async () => {
    // Theme files stay on this machine whatever workspace the window uses.
    workspaceStore.setState({ env: { kind: "wsl", distro: "Debian" } });
    onTestFinished(() => workspaceStore.setState({ env: LOCAL_WORKSPACE_ENV }));
    native.commands.set("plugin:path|resolve_directory", (args) => (args.directory === "appConfig" ? CONFIG : null));
    native.commands.set("plugin:path|join", (args) => (args.paths as string[]).join("/"));
    native.failing.set("fs_stat", "No such file or directory (os error 2)");
    native.commands.set("fs_create_dir", () => null);
    native.commands.set("fs_write_file", () => null);
    const path = await themeFilePath("abc", nativeThemeFileSystem);
    expect(path).toBe(`${CONFIG}/themes/abc.tavro-theme`);
    await writeThemeFile({ id: "abc", name: "A", variants: { dark: {} } }, nativeThemeFileSystem);
    const calls = native.calls.filter(([cmd]) => cmd.startsWith("fs_"));
    expect(calls).toEqual([
      ["fs_stat", { path: `${CONFIG}/themes`, workspace: local }],
      ["fs_create_dir", { path: `${CONFIG}/themes`, workspace: local }],
      ["fs_write_file", { path, content: expect.stringContaining('"id": "abc"'), source: "theme", workspace: local }],
    ]);
  });
});
