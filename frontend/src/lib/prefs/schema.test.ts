import { describe, expect, it } from "vitest";
import {
  legacyEndpointId,
  PREF_DEFAULTS,
  PREF_KEYS,
  type PrefKey,
  prefsFromEntries,
  SETTABLE_KEYS,
  setterName,
  WRITE_RULES,
} from "./schema";

describe("preference keys", () => {
  it("has the 65 keys, 56 of them with a generic setter", () => {
    expect(PREF_KEYS).toHaveLength(65);
    expect(SETTABLE_KEYS).toHaveLength(56);
    expect(PREF_KEYS).not.toContain("showHiddenDirectories");
    expect(setterName("terminalFontSize")).toBe("setTerminalFontSize");
    expect(setterName("ollamaBaseURL")).toBe("setOllamaBaseURL");
  });

  it("an empty file loads as the defaults, with no custom endpoints", () => {
    expect(prefsFromEntries({})).toEqual(PREF_DEFAULTS);
    expect(prefsFromEntries({}).customEndpoints).toEqual([]);
  });
});

// [key, stored entries, expected loaded value]
const loadCases: Array<[PrefKey, Record<string, unknown>, unknown]> = [
  // as stored: absent or null gives the default; false, 0 and "" count as present
  ["theme", { theme: null }, "system"],
  ["theme", { theme: "dark" }, "dark"],
  ["agentNotifications", { agentNotifications: false }, false],
  ["terminalLetterSpacing", { terminalLetterSpacing: 0 }, 0],
  ["ollamaBaseURL", { ollamaBaseURL: "" }, ""],
  ["backgroundImageId", { backgroundImageId: "img-1" }, "img-1"],
  // no clamp at load for keys clamped only on write
  ["terminalFontSize", { terminalFontSize: 40 }, 40],
  // clamps
  ["backgroundOpacity", {}, 0.5],
  ["backgroundOpacity", { backgroundOpacity: null }, 0.5],
  ["backgroundOpacity", { backgroundOpacity: "0.3" }, 0.7],
  ["backgroundOpacity", { backgroundOpacity: 1.5 }, 1],
  ["backgroundOpacity", { backgroundOpacity: -2 }, 0],
  ["backgroundOpacity", { backgroundOpacity: 0.25 }, 0.25],
  ["backgroundBlur", {}, 0],
  ["backgroundBlur", { backgroundBlur: 20.4 }, 20],
  ["backgroundBlur", { backgroundBlur: 20.5 }, 21],
  ["backgroundBlur", { backgroundBlur: 99 }, 64],
  ["backgroundBlur", { backgroundBlur: "8" }, 16],
  ["terminalScrollback", { terminalScrollback: 10 }, 200],
  ["terminalScrollback", { terminalScrollback: 1e9 }, 50000],
  ["terminalScrollback", { terminalScrollback: 5000.4 }, 5000],
  ["terminalScrollback", { terminalScrollback: true }, 2000],
  ["editorAutoSaveDelay", { editorAutoSaveDelay: 50 }, 100],
  ["editorAutoSaveDelay", { editorAutoSaveDelay: 70000 }, 60000],
  ["editorAutoSaveDelay", { editorAutoSaveDelay: "fast" }, 1000],
  // checks
  ["terminalFontWeight", { terminalFontWeight: " 600 " }, "600"],
  ["terminalFontWeight", { terminalFontWeight: "700" }, "normal"],
  ["terminalFontWeight", { terminalFontWeight: 600 }, "normal"],
  ["editorTheme", { editorTheme: "nord" }, "nord"],
  ["editorTheme", { editorTheme: "monokai" }, "auto"],
  ["claudeCliModel", { claudeCliModel: "opus" }, "opus"],
  ["claudeCliModel", { claudeCliModel: "gpt" }, "default"],
  ["defaultModelId", { defaultModelId: "claude-opus-4-7" }, "claude-opus-4-7"],
  ["defaultModelId", { defaultModelId: "compat-1a2b3c4d" }, "compat-1a2b3c4d"],
  ["defaultModelId", { defaultModelId: "gpt-4" }, "claude-sonnet-4-6"],
  ["defaultModelId", { defaultModelId: 7 }, "claude-sonnet-4-6"],
  ["favoriteModelIds", { favoriteModelIds: ["claude-haiku-4-5", "compat-1a2b3c4d", "gone", 3] }, ["claude-haiku-4-5"]],
  ["favoriteModelIds", { favoriteModelIds: "claude-haiku-4-5" }, []],
  ["recentModelIds", { recentModelIds: ["ollama-local", "x"] }, ["ollama-local"]],
  ["aiAlwaysAllowTools", { aiAlwaysAllowTools: ["bash_run", "edit", "write_file", "edit"] }, ["edit", "write_file"]],
  ["aiAlwaysAllowTools", { aiAlwaysAllowTools: { edit: true } }, []],
  // the earlier name of showHidden
  ["showHidden", { showHiddenDirectories: true }, true],
  ["showHidden", { showHiddenDirectories: true, showHidden: false }, false],
  ["showHidden", { showHiddenDirectories: true, showHidden: null }, true],
];

describe("load rules", () => {
  it.each(loadCases)("%s from %j loads as %j", (key, stored, expected) => {
    expect(prefsFromEntries(stored)[key]).toEqual(expected);
  });

  it("leaves keys outside the 65 out of the loaded object", () => {
    const loaded = prefsFromEntries({ showHiddenDirectories: true, somethingElse: 1 });
    expect(Object.keys(loaded).sort()).toEqual([...PREF_KEYS].sort());
  });
});

// [key, given value, written value]
const writeCases: Array<[keyof typeof WRITE_RULES, unknown, unknown]> = [
  ["terminalFontSize", 7.6, 8],
  ["terminalFontSize", 40, 32],
  ["terminalFontSize", 15.5, 16],
  ["terminalFontSize", Number.NaN, 14],
  ["terminalLetterSpacing", -2.5, -2],
  ["terminalLetterSpacing", -0.4, 0],
  ["terminalLetterSpacing", 11, 10],
  ["terminalLetterSpacing", "3", 0],
  ["terminalFontWeight", "  bold ", "bold"],
  ["terminalFontWeight", "700", "normal"],
  ["terminalFontFamily", "  JetBrains Mono ", "JetBrains Mono"],
  ["terminalShell", " /bin/zsh\n", "/bin/zsh"],
  ["claudeCliModel", "gpt-5", "default"],
  ["claudeCliModel", "haiku", "haiku"],
  ["backgroundOpacity", 3, 1],
  ["backgroundOpacity", Number.POSITIVE_INFINITY, 0.7],
  ["backgroundBlur", 30.5, 31],
  ["terminalScrollback", 100000, 50000],
  ["editorAutoSaveDelay", 99.4, 100],
  ["aiAlwaysAllowTools", ["bash_run", "edit", "edit"], ["edit"]],
];

describe("write rules", () => {
  it.each(writeCases)("%s given %j writes %j", (key, given, written) => {
    expect(WRITE_RULES[key]?.(given)).toEqual(written);
  });
});

describe("the custom endpoint built from the earlier single-endpoint keys", () => {
  const legacy = {
    openaiCompatibleBaseURL: "http://127.0.0.1:8080/v1",
    openaiCompatibleModelId: "qwen2.5-coder",
    openaiCompatibleContextLimit: 32000,
  };

  it("keeps one id across loads, so its key account and the models naming it stay valid", () => {
    const first = prefsFromEntries(legacy).customEndpoints;
    const second = prefsFromEntries({ ...legacy }).customEndpoints;
    expect(first).toHaveLength(1);
    expect(first[0]?.id).toMatch(/^[0-9a-f]{8}$/);
    expect(second).toEqual(first);
    expect(first[0]).toEqual({
      id: legacyEndpointId(legacy.openaiCompatibleBaseURL, legacy.openaiCompatibleModelId),
      name: "Custom endpoint",
      baseURL: "http://127.0.0.1:8080/v1",
      modelId: "qwen2.5-coder",
      contextLimit: 32000,
    });

    // A model setting that names the endpoint survives the next load; favourites keep only catalogue ids.
    const modelId = `compat-${first[0]?.id}`;
    const next = prefsFromEntries({ ...legacy, defaultModelId: modelId, favoriteModelIds: [modelId] });
    expect(next.customEndpoints[0]?.id).toBe(first[0]?.id);
    expect(next.defaultModelId).toBe(modelId);
    expect(next.favoriteModelIds).toEqual([]);
  });

  it("gives different endpoints different ids", () => {
    expect(legacyEndpointId("http://a/v1", "m")).not.toBe(legacyEndpointId("http://b/v1", "m"));
    expect(legacyEndpointId("http://a/v1", "m1")).not.toBe(legacyEndpointId("http://a/v1", "m2"));
  });

  it.each<[string, Record<string, unknown>, number]>([
    ["context limit absent: 128000", { openaiCompatibleBaseURL: " u ", openaiCompatibleModelId: "m" }, 1],
    ["blank base URL: none", { openaiCompatibleBaseURL: "  ", openaiCompatibleModelId: "m" }, 0],
    ["model id missing: none", { openaiCompatibleBaseURL: "u" }, 0],
  ])("%s", (_, stored, count) => {
    const endpoints = prefsFromEntries(stored).customEndpoints;
    expect(endpoints).toHaveLength(count);
    if (count) expect(endpoints[0]).toMatchObject({ baseURL: " u ", modelId: "m", contextLimit: 128000 });
  });

  it("a stored, non-empty list wins over the earlier keys", () => {
    const list = [{ id: "abcd1234", name: "Mine", baseURL: "http://x/v1", modelId: "y", contextLimit: 8000 }];
    expect(prefsFromEntries({ ...legacy, customEndpoints: list }).customEndpoints).toEqual(list);
    expect(prefsFromEntries({ ...legacy, customEndpoints: [] }).customEndpoints).toHaveLength(1);
  });
});
