// Settings texts follow the system the app runs on: on Linux none speaks of Cmd, ⌘ or a Mac, and
// no row carries a character the desktop's fonts may not draw.
import { act, type ReactNode } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { settle, sharedNative as fake } from "../lib/testing/fake-native";
import { setupReactRoot } from "../test/react-root";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));
vi.mock("../lib/platform", async (original) => {
  const real = await original<typeof import("../lib/platform")>();
  return { ...real, ...real.platformValues("linux") };
});

const { prefsStore } = await import("../lib/prefs");
const { loadLanguage, translate } = await import("../i18n");
await loadLanguage("ja");
const { ThemeProvider } = await import("../theme");
const { EditorSection } = await import("./sections/EditorSection");
const { AgentsSection } = await import("./sections/AgentsSection");
const { TerminalSection } = await import("./sections/TerminalSection");

const MAC_WORDS = /\bCmd\b|⌘|\bMac\b|macOS/;

/** The texts a user reads: text nodes, placeholders, labels and tooltips. */
function shownTexts(root: HTMLElement): string[] {
  const texts = [root.textContent ?? ""];
  for (const el of root.querySelectorAll("*")) {
    for (const name of ["placeholder", "aria-label", "title"]) {
      const value = el.getAttribute(name);
      if (value) texts.push(value);
    }
  }
  return texts;
}

describe("settings texts on Linux", () => {
  const dom = setupReactRoot();
  beforeEach(async () => {
    fake.reset();
    fake.commands.set("pty_list_shells", () => []);
    fake.commands.set("wsl_list_distros", () => []);
    fake.commands.set("lsp_detect", () => null);
    await prefsStore.getState().init();
    prefsStore.setState({ uiLanguage: "en", editorFormatOnSave: true });
  });

  const render = async (node: ReactNode, openAdvanced?: string) => {
    await act(async () => dom.root.render(<ThemeProvider backgroundSurface={false}>{node}</ThemeProvider>));
    await act(() => settle(20));
    if (openAdvanced) await act(async () => dom.container.querySelector<HTMLElement>(`[data-testid="${openAdvanced}"]`)!.click());
    return shownTexts(dom.container);
  };

  it.each([
    ["Editor", () => <EditorSection />, "Format the file on explicit save (Ctrl+S / :w) with the formatter below."],
    ["Agents", () => <AgentsSection />, "e.g. Always reply in concise bullet points. Prefer pnpm over npm. My machine runs Linux."],
  ])("%s names Linux's keys and machine", async (_name, node, expected) => {
    const texts = await render(node());
    expect(texts.join("\n")).toContain(expected);
    expect(texts.filter((t) => MAC_WORDS.test(t))).toEqual([]);
  });

  it("the WebGL row's title is its words alone, its info mark drawn", async () => {
    const texts = await render(<TerminalSection />, "terminal-advanced");
    expect(texts.filter((t) => MAC_WORDS.test(t))).toEqual([]);
    const mark = dom.container.querySelector('[data-testid="webgl-info"]')!;
    expect(mark.getAttribute("aria-label")).toBe("More info about WebGL renderer");
    expect(mark.querySelector("svg")).not.toBeNull();
    expect(mark.parentElement!.textContent).toBe("Use WebGL renderer");
    for (const language of ["en", "ja"]) expect(translate(language, "settings.sections.general.webgl.tooltip")).not.toMatch(MAC_WORDS);
  });
});
