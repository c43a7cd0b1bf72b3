import { describe, expect, it, vi } from "vitest";
import type { MessageParams } from "./types";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

const { formatMessage, LANGUAGES, loadLanguage, translate, translateFrom } = await import("./index");
await loadLanguage("ja");

describe("translate", () => {
  it.each([
    ["ja", "sourceControl.commit.action", "コミット"],
    ["en", "sourceControl.commit.action", "Commit"],
    ["xx", "sourceControl.commit.action", "Commit"],
    ["", "sourceControl.commit.action", "Commit"],
    ["ja", "no.such.key", "no.such.key"],
    ["ja", "sourceControl.backup", "sourceControl.backup"], // a group
    ["ja", "sidebar.files.extra", "sidebar.files.extra"], // past a text
    ["ja", "sidebar..files", "sidebar..files"],
    ["ja", "toString", "toString"],
    ["ja", "sidebar.constructor", "sidebar.constructor"],
    ["constructor", "sidebar.files", "Files"],
    ["__proto__", "sidebar.files", "Files"],
  ])("%s %s gives %s", (lang, key, text) => {
    expect(translate(lang, key)).toBe(text);
  });

  it("fills placeholders of the looked-up text", () => {
    expect(translate("en", "terminal.pane.max", { count: 4 })).toBe("Up to 4 terminals per tab");
    expect(translate("ja", "whatsNew.title", { version: "1.2.0" })).toBe("Tavro が v1.2.0 になりました");
  });

  it("falls back from the language to English to the key", () => {
    const tables = {
      en: { a: { one: "One", two: "Two" } },
      ja: { a: { one: "イチ" } },
    };
    expect(translateFrom(tables, "ja", "a.one")).toBe("イチ");
    expect(translateFrom(tables, "ja", "a.two")).toBe("Two");
    expect(translateFrom(tables, "ja", "a.three")).toBe("a.three");
    expect(translateFrom(tables, "de", "a.one")).toBe("One");
  });

  it("offers English then Japanese", () => {
    expect(LANGUAGES.map((l) => [l.id, l.label])).toEqual([
      ["en", "English"],
      ["ja", "日本語"],
    ]);
  });
});

describe("formatMessage", () => {
  it.each<[string, MessageParams | undefined, string]>([
    ["Up to {count} terminals per tab", { count: 4 }, "Up to 4 terminals per tab"],
    ["Up to {count} terminals per tab", undefined, "Up to {count} terminals per tab"],
    ["Up to {count} terminals per tab", {}, "Up to {count} terminals per tab"],
    ["{done}/{total}", { done: 1 }, "1/{total}"],
    ["{n} and {n} again", { n: "x" }, "x and x again"],
    ["{a}{b}", { a: "{b}", b: "B" }, "{b}B"], // values are not re-scanned
    ["{ count } {} {a-b} {{count}}", { count: 2, "a-b": 3 }, "{ count } {} {a-b} {2}"],
    ["{snake_case1}", { snake_case1: 0 }, "0"],
    ["{toString} {constructor}", {}, "{toString} {constructor}"],
    ["Saved ~{tokens} tokens", { tokens: "1,234" }, "Saved ~1,234 tokens"],
    ["{flag}", { flag: false }, "false"],
    ["", { a: 1 }, ""],
  ])("%j with %j gives %j", (template, params, out) => {
    expect(formatMessage(template, params)).toBe(out);
  });

  it("keeps placeholders whose value is missing at run time", () => {
    const loose = { name: undefined, other: null } as unknown as Record<string, string>;
    expect(formatMessage("{name} {other}", loose)).toBe("{name} {other}");
  });
});

describe("syncDocumentLanguage", () => {
  it("keeps the root's lang on the UI language", async () => {
    const { setLanguageSource, resetLanguageSource, syncDocumentLanguage } = await import("./language");
    let lang = "en";
    const listeners = new Set<() => void>();
    setLanguageSource(
      () => lang,
      (on) => {
        listeners.add(on);
        return () => listeners.delete(on);
      },
    );
    const root = document.createElement("html");
    const stop = syncDocumentLanguage(root);
    expect(root.lang).toBe("en");
    lang = "ja";
    for (const on of listeners) on();
    expect(root.lang).toBe("ja");
    stop();
    resetLanguageSource();
  });
});
