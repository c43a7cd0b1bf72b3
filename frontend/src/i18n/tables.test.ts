import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { en } from "./en";
import { enSettings } from "./en-settings";
import { placeholdersOf } from "./format";
import { ja } from "./ja";
import type { TranslationTree } from "./types";

function leaves(tree: TranslationTree, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [name, node] of Object.entries(tree)) {
    const key = prefix + name;
    if (typeof node === "string") out.set(key, node);
    else for (const [k, v] of leaves(node, `${key}.`)) out.set(k, v);
  }
  return out;
}

const START = leaves(en);
const SETTINGS_PAGE = leaves(enSettings);
const EN = new Map([...START, ...SETTINGS_PAGE]);
const JA = leaves(ja as TranslationTree);
const TABLES = [
  ["en", EN],
  ["ja", JA],
] as const;

describe("translation tables", () => {
  it("hold the key tree: 1175 keys, per feature as listed", () => {
    const perFeature: Record<string, number> = {};
    for (const key of EN.keys()) {
      const feature = key.split(".")[0] ?? "";
      perFeature[feature] = (perFeature[feature] ?? 0) + 1;
    }
    expect(perFeature).toEqual({
      sidebar: 2,
      statusbar: 1,
      frame: 71,
      lifecycle: 22,
      whatsNew: 4,
      terminal: 27,
      explorer: 7,
      sourceControl: 163,
      settings: 479,
      ai: 157,
      onboarding: 16,
      spaces: 11,
      editor: 45,
      markdown: 7,
      notifications: 28,
      commandPalette: 65,
      shortcuts: 37,
      preview: 33,
    });
    expect(EN.size).toBe(1175);
  });

  it("give each English text one place: the start table or the settings page's part", () => {
    expect([...SETTINGS_PAGE.keys()].filter((key) => START.has(key))).toEqual([]);
  });

  it("hold in the start table every text the code outside the settings page names", () => {
    const src = resolve(__dirname, "..");
    const files = readdirSync(src, { recursive: true, encoding: "utf8" }).filter(
      (path) => /\.tsx?$/.test(path) && !/\.test\.tsx?$/.test(path) && !path.startsWith("settings/") && !path.startsWith("i18n/") && !path.startsWith("test/"),
    );
    expect(files.length).toBeGreaterThan(100);
    const missing: string[] = [];
    for (const path of files) {
      // A whole key, or the fixed start of keys built at run time.
      for (const [, named = ""] of readFileSync(join(src, path), "utf8").matchAll(/["'`](settings\.[\w.]*)/g)) {
        const settingsOnly = [...SETTINGS_PAGE.keys()].filter((key) => (named.endsWith(".") ? key.startsWith(named) : key === named));
        missing.push(...settingsOnly.map((key) => `${path}: ${key}`));
      }
    }
    expect(missing).toEqual([]);
  });

  it("have the same keys in every language", () => {
    expect([...JA.keys()].sort()).toEqual([...EN.keys()].sort());
  });

  it("keep the same placeholders per key", () => {
    const mismatched = [...EN].filter(([key, text]) => {
      const other = JA.get(key) ?? "";
      return placeholdersOf(text).sort().join() !== placeholdersOf(other).sort().join();
    });
    expect(mismatched.map(([key]) => key)).toEqual([]);
  });

  it("use only the known placeholder names", () => {
    const known = new Set([
      "count", "name", "version", "shortcut", "upstream", "path", "label", "url", "handle",
      "size", "code", "sha", "summary", "tab", "query", "email", "tokens", "percent", "files",
      "done", "total", "limit", "m", "h", "d", "platform", "title", "action", "error", "shown", "ours",
      "theirs", "renderer", "port", "machine", "value",
    ]);
    for (const [lang, table] of TABLES) {
      const unknown = [...table].flatMap(([key, text]) =>
        placeholdersOf(text).filter((n) => !known.has(n)).map((n) => `${lang} ${key}: {${n}}`),
      );
      expect(unknown).toEqual([]);
    }
  });

  it("have no empty texts", () => {
    for (const [lang, table] of TABLES) {
      const blank = [...table].filter(([, text]) => text.trim() === "").map(([k]) => `${lang} ${k}`);
      expect(blank).toEqual([]);
    }
  });

  it("give every plain-language key its base key, all under sourceControl", () => {
    const plain = [...EN.keys()].filter((key) => key.endsWith("Plain"));
    expect(plain).toHaveLength(19);
    for (const key of plain) {
      expect(key.startsWith("sourceControl.")).toBe(true);
      expect(EN.has(key.slice(0, -"Plain".length))).toBe(true);
    }
  });

  it("translate everything into Japanese except names and literal values", () => {
    const same = [...EN].filter(([key, text]) => JA.get(key) === text).map(([key]) => key);
    expect(same.sort()).toEqual(
      [
        "ai.composer.meter",
        "commandPalette.group.AI",
        "commandPalette.group.Git",
        "frame.claude",
        "frame.envWsl",
        "lifecycle.ok",
        "onboarding.progress",
        "preview.addressPlaceholder",
        "settings.about.license.value",
        "settings.addons.claude.title",
        "settings.connectors.form.cmdPlaceholder",
        "settings.connectors.form.urlLabel",
        "settings.connectors.form.urlPlaceholder",
        "settings.connectors.transport.http",
        "settings.connectors.transport.sse",
        "settings.connectors.transport.stdio",
        "settings.connectors.unreadableFile.global",
        "settings.groups.ai",
        "settings.sections.models.claude.title",
        "settings.sections.models.meta.ollama.modelPlaceholder",
        "settings.sections.models.meta.openrouter.modelPlaceholder",
        "settings.sections.models.tokenSaver.categories.git",
        "settings.sections.shortcuts.groups.ai",
        "sourceControl.detached",
      ].sort(),
    );
  });
});
