import { describe, expect, it, vi } from "vitest";
import { importThemeFiles, removeCustomThemeAndFile } from "./custom-theme-actions";
import { memoryThemeFs } from "./testing/memory-theme-fs";
import { writeThemeFile } from "./theme-files";
import type { Theme } from "./types";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

function file(name: string, content: string | Error | (() => never)) {
  return {
    name,
    text: vi.fn(async () => {
      if (content instanceof Error) throw content;
      if (typeof content === "function") return content();
      return content;
    }),
  };
}

const themeText = (id: string, name = id) => JSON.stringify({ id, name, variants: { dark: { colors: { background: "#000" } } } });

describe("importThemeFiles", () => {
  it("imports in order and stops at the first invalid file, never reading the rest", async () => {
    const saved: string[] = [];
    const chosen: string[] = [];
    const files = [file("one.tavro-theme", themeText("one")), file("two.json", '{"id":"X"}'), file("three.json", themeText("three"))];
    const error = await importThemeFiles(files, {
      save: async (t) => void saved.push(t.id),
      setThemeId: (id) => void chosen.push(id),
      readErrorText: "failed to read",
    });
    expect(error).toBe("two.json: id must be a kebab-case string (a-z, 0-9, -)");
    expect(saved).toEqual(["one"]);
    expect(chosen).toEqual(["one"]);
    expect(files[2]!.text).not.toHaveBeenCalled();
  });

  it("reports read failures with the exception's message, or the fallback text", async () => {
    const options = { save: async () => {}, setThemeId: () => {}, readErrorText: "failed to read" };
    expect(await importThemeFiles([file("a.json", new Error("permission denied"))], options)).toBe("a.json: permission denied");
    const silent = () => {
      throw new Error("");
    };
    expect(await importThemeFiles([file("b.json", silent)], options)).toBe("b.json: failed to read");
  });

  it("stores the normalised theme and chooses each one in turn", async () => {
    const saved: Theme[] = [];
    const chosen: string[] = [];
    const error = await importThemeFiles([file("a", themeText("alpha", "  Alpha ")), file("b", themeText("beta"))], {
      save: async (t) => void saved.push(t),
      setThemeId: (id) => void chosen.push(id),
      readErrorText: "",
    });
    expect(error).toBeNull();
    expect(saved.map((t) => t.name)).toEqual(["Alpha", "beta"]);
    expect(chosen).toEqual(["alpha", "beta"]);
  });
});

describe("removeCustomThemeAndFile", () => {
  it("chooses Tavro Flame before removing the chosen theme, then trashes its file", async () => {
    const fs = memoryThemeFs("/cfg");
    const path = await writeThemeFile({ id: "mine", name: "Mine", variants: { dark: {} } }, fs);
    const steps: string[] = [];
    await removeCustomThemeAndFile("mine", {
      themeId: "mine",
      setThemeId: (id) => void steps.push(`choose ${id}`),
      remove: async (id) => void steps.push(`remove ${id}`),
      fs,
    });
    expect(steps).toEqual(["choose tavro-flame", "remove mine"]);
    expect(fs.trash).toEqual([path]);
  });

  it("keeps the chosen theme when another is removed, and ignores a missing file", async () => {
    const steps: string[] = [];
    await removeCustomThemeAndFile("other", {
      themeId: "mine",
      setThemeId: (id) => void steps.push(`choose ${id}`),
      remove: async (id) => void steps.push(`remove ${id}`),
      fs: memoryThemeFs("/cfg"),
    });
    expect(steps).toEqual(["remove other"]);
  });
});
