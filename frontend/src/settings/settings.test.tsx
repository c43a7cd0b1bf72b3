import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { bindingsOf } from "../actions";
import { ThemeProvider } from "../theme";
import { prefsStore } from "../lib/prefs";
import { settle, sharedNative as fake } from "../lib/testing/fake-native";
import { setupReactRoot } from "../test/react-root";
import { matchesSettingsSearch, resolveSettingsTab, SECTIONS } from "./navigation";
import { buildText, platformText, updatesConfigured } from "./sections/AboutSection";
import { GeneralSection, zoomStep } from "./sections/GeneralSection";
import { ModelsSection } from "./sections/ModelsSection";
import { bindingConflict, shortcutRows, ShortcutsSection } from "./sections/ShortcutsSection";
import { envOptions, localEnvLabel, shellDescriptionKey } from "./sections/TerminalSection";
import { initialSection } from "./SettingsApp";
import { eachAnswer } from "../lib/testing/cases";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

describe("choosing a section", () => {
  it.each<[unknown, string | null]>([
    ["general", "general"],
    ["shortcuts", "shortcuts"],
    ["about", "about"],
    ["", null],
    [undefined, null],
    [42, null],
    ["zzz", null],
    ["a&b", null],
    ["models", "models"],
    ["ai", "models"],
    ["connections", "models"],
    ["agents", "agents"],
    ["skills", "extensions"],
    ["connectors", "extensions"],
    ["addons", "extensions"],
    ["extensions", "extensions"],
  ])("%j", (word, expected) => {
    expect(resolveSettingsTab(word, () => {})).toBe(expected);
  });

  eachAnswer("from the address %j", initialSection, [
    ["", "general"],
    ["?tab=themes", "themes"],
    ["?tab=zzz", "general"],
    ["?tab=connections", "models"],
    ["?tab=shortcuts&x=1", "shortcuts"],
  ]);
});

describe("searching the navigation", () => {
  const shown = (query: string) => SECTIONS.filter((s) => matchesSettingsSearch(s, s.id, query)).map((s) => s.id);
  eachAnswer("%j", shown, [
    ["", ["general", "terminal", "editor", "themes", "shortcuts", "trust", "models", "agents", "extensions", "usage", "about"]],
    ["persona", ["agents"]],
    ["tool permissions", ["agents"]],
    ["スニペット", ["agents"]],
    ["claude", ["models", "extensions"]],
    ["mcp", ["extensions"]],
    ["tokens", ["usage"]],
    ["フォント", ["terminal"]],
    ["hotkey", ["shortcuts"]],
    ["dark   mode", ["general"]],
    ["vim", ["editor"]],
    ["hidden files", ["general"]],
    ["差分", ["general"]],
    ["wallpaper", ["themes"]],
    ["zzz", []],
    ["  VERSION ", ["about"]],
  ]);
});

describe("section helpers", () => {
  it.each<[number, -1 | 1, number]>([
    [0.5, -1, 0.5],
    [2, 1, 2],
    [1.234, 1, 1.28],
    [1, -1, 0.95],
    [0.52, -1, 0.5],
  ])("zoom %d stepped %d is %d", (zoom, dir, expected) => {
    expect(zoomStep(zoom, dir)).toBe(expected);
  });

  it("names the local environment by this platform", () => {
    expect(localEnvLabel("linux")).toBe("Linux");
    expect(localEnvLabel("macos")).toBe("macOS");
    expect(localEnvLabel("")).toBe("Local");
    const options = envOptions("wsl:Ubuntu", [], (name) => `${name} (unavailable)`, localEnvLabel("linux"));
    expect(options).toEqual([
      { value: "local", label: "Linux" },
      { value: "wsl:Ubuntu", label: "Ubuntu (unavailable)" },
    ]);
  });

  it("describes the shell row by what is chosen and what exists", () => {
    const shells = [
      { name: "bash", path: "/bin/bash", integrated: true },
      { name: "dash", path: "/bin/dash", integrated: false },
    ];
    expect(shellDescriptionKey("/bin/dash", shells, [])).toBe("settings.general.terminalShell.descriptionNotIntegrated");
    expect(shellDescriptionKey("/gone/sh", shells, [])).toBe("settings.general.terminalShell.description");
    expect(shellDescriptionKey("", shells, [{ name: "Ubuntu", default: true, running: false }])).toBe(
      "settings.general.terminalShell.descriptionWsl",
    );
  });

  it("writes the platform and the build", () => {
    expect(platformText("linux", "x86_64")).toBe("Linux · x86_64");
    expect(platformText("plan9", "")).toBe("plan9");
    expect(platformText("", "x86_64")).toBe("");
    expect(buildText("Linux · x86_64", "0.9.0")).toBe("Linux · x86_64 · v0.9.0");
    expect(buildText("", "")).toBe("v");
    expect(updatesConfigured(true, "")).toBe(false);
    expect(updatesConfigured(true, "https://releases.example.test/latest")).toBe(true);
  });
});

describe("the shortcuts list", () => {
  const label = (a: { label: string }) => a.label.replace("shortcuts.actions.", "");
  const rows = (q: string) => shortcutRows(q, label, (g) => g).map((g) => [g.group, g.actions.map((a) => a.id)]);

  it("finds by label or group, lists the tab jump, and shows nothing for no match", () => {
    expect(rows("split")).toEqual([["Panes", ["pane.splitRight", "pane.splitDown"]]]);
    expect(rows("Tabs")).toEqual([["Tabs", ["tab.new", "tab.newBlock", "tab.newPrivate", "tab.newPreview", "tab.newEditor", "tab.close", "tab.next", "tab.prev", "tab.selectByIndex"]]]);
    expect(rows("zzz")).toEqual([]);
  });

  it("tells which action keeps keys it shares with another", () => {
    const ctrlShift = (key: string) => ({ key, ctrl: true, shift: true });
    expect(bindingConflict("tab.close", ctrlShift("p"), {})).toMatchObject({ other: { id: "commandPalette.open" }, earlier: true });
    expect(bindingConflict("commandPalette.open", ctrlShift("w"), {})).toMatchObject({ other: { id: "tab.close" }, earlier: false });
    expect(bindingConflict("tab.new", { key: "F7" }, {})).toBeNull();
    expect(bindingConflict("view.zenMode", { key: "5", code: "Digit5", alt: true }, {})).toMatchObject({ other: { id: "tab.selectByIndex" } });
  });
});

describe("settings views", () => {
  const dom = setupReactRoot();
  const PREFS = "tavro-settings.json";

  beforeEach(async () => {
    fake.reset();
    // The store loads once per page and then follows the file's changes.
    await prefsStore.getState().init();
    prefsStore.setState({ shortcuts: {}, autostart: false, hydrated: true });
  });
  afterEach(() => vi.restoreAllMocks());

  const render = async (node: React.ReactNode) => {
    act(() => dom.root.render(node));
    await act(settle);
  };
  const byTestId = (id: string) => dom.container.querySelector(`[data-testid="${id}"]`);

  it("shows the tab jump with the digits it takes", async () => {
    await render(<ShortcutsSection />);
    expect(byTestId("shortcut-tab.selectByIndex")?.querySelector('[data-testid="bindings"]')?.textContent).toBe("Alt1…9");
    expect(byTestId("shortcut-tab.new")?.querySelector('[data-testid="bindings"]')?.textContent).toBe("CtrlShiftT");
  });

  it("records new keys for an action, then goes back to the defaults", async () => {
    await render(<ShortcutsSection />);
    const row = () => byTestId("shortcut-view.zenMode") as HTMLElement;
    expect(row().querySelector('[data-testid="bindings"]')?.textContent).toBe("F11");

    act(() => (row().querySelector('[data-testid="change-binding"]') as HTMLButtonElement).click());
    expect(row().dataset.recording).toBe("true");
    const press = (init: KeyboardEventInit) => {
      const e = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
      act(() => void window.dispatchEvent(e));
      return e;
    };
    // A bare letter would eat typing: it is refused and recording goes on.
    press({ key: "m", code: "KeyM" });
    expect(row().querySelector('[data-testid="binding-note"]')).not.toBeNull();
    const escape = press({ key: "Escape", code: "Escape" });
    expect(escape.defaultPrevented).toBe(true);
    expect(row().dataset.recording).toBeUndefined();

    act(() => (row().querySelector('[data-testid="change-binding"]') as HTMLButtonElement).click());
    press({ key: "m", code: "KeyM", ctrlKey: true, altKey: true });
    await act(settle);
    expect(fake.disk(PREFS).shortcuts).toEqual({ "view.zenMode": [{ key: "m", ctrl: true, alt: true }] });
    expect(bindingsOf("view.zenMode", prefsStore.getState().shortcuts, false)).toEqual([{ key: "m", ctrl: true, alt: true }]);
    expect(row().querySelector('[data-testid="bindings"]')?.textContent).toBe("CtrlAltM");

    act(() => (row().querySelector('[data-testid="clear-binding"]') as HTMLButtonElement).click());
    await act(settle);
    expect(row().textContent).toContain("Not set");

    act(() => (row().querySelector('[data-testid="reset-binding"]') as HTMLButtonElement).click());
    await act(settle);
    expect(fake.disk(PREFS).shortcuts).toEqual({});
    expect(row().querySelector('[data-testid="bindings"]')?.textContent).toBe("F11");
  });

  it("shows the hooks' state, and says so when it cannot be read instead of showing off", async () => {
    fake.commands.set("plugin:autostart|is_enabled", () => false);
    fake.commands.set("agent_hooks_status", () => true);
    await render(<ThemeProvider backgroundSurface={false}><GeneralSection /></ThemeProvider>);
    const hookSwitch = () => byTestId("claude-hooks-switch");
    expect(hookSwitch()?.getAttribute("aria-checked")).toBe("true");

    act(() => dom.root.render(<div />));
    fake.commands.delete("agent_hooks_status");
    fake.failing.set("agent_hooks_status", "could not read /home/u/.claude/settings.json: permission denied");
    await render(<ThemeProvider backgroundSurface={false}><GeneralSection /></ThemeProvider>);
    expect(hookSwitch()).toBeNull();
    expect(byTestId("hooks-unknown")?.textContent).toContain("permission denied");
  });

  it("turning the hooks on asks the agent module and shows what it then reports; a failure turns the switch back", async () => {
    let installed = false;
    fake.commands.set("plugin:autostart|is_enabled", () => false);
    fake.commands.set("agent_hooks_status", () => installed);
    fake.commands.set("agent_enable_hooks", () => {
      installed = true;
      return null;
    });
    await render(<ThemeProvider backgroundSurface={false}><GeneralSection /></ThemeProvider>);
    const hookSwitch = () => byTestId("claude-hooks-switch") as HTMLButtonElement;
    expect(hookSwitch().getAttribute("aria-checked")).toBe("false");
    act(() => hookSwitch().click());
    await act(settle);
    expect(hookSwitch().getAttribute("aria-checked")).toBe("true");
    expect(fake.calls.map(([c]) => c)).toContain("agent_enable_hooks");

    fake.failing.set("agent_disable_hooks", "settings file is read-only");
    act(() => hookSwitch().click());
    await act(settle);
    expect(hookSwitch().getAttribute("aria-checked")).toBe("true");
  });

  it("the explorer and source-control rows show and write their preferences", async () => {
    fake.commands.set("plugin:autostart|is_enabled", () => false);
    fake.commands.set("agent_hooks_status", () => false);
    prefsStore.setState({ showHidden: false, explorerGitDecorations: true, gitPlainLanguage: true, diffViewMode: "stacked" });
    await render(<ThemeProvider backgroundSurface={false}><GeneralSection /></ThemeProvider>);
    const text = dom.container.textContent ?? "";
    expect(text.indexOf("Display size")).toBeLessThan(text.indexOf("Show hidden files"));
    expect(text.indexOf("Git decorations")).toBeLessThan(text.indexOf("Source control"));
    expect(text.indexOf("Diff layout")).toBeLessThan(text.indexOf("Agents"));
    expect(byTestId("diff-view-mode")?.textContent).toContain("One column");

    const flip = async (pref: string, was: boolean) => {
      const toggle = byTestId(`pref-${pref}-switch`) as HTMLButtonElement;
      expect(toggle.getAttribute("aria-checked")).toBe(String(was));
      act(() => toggle.click());
      await act(settle);
      expect(fake.disk(PREFS)[pref]).toBe(!was);
      expect(toggle.getAttribute("aria-checked")).toBe(String(!was));
    };
    await flip("showHidden", false);
    await flip("explorerGitDecorations", true);
    await flip("gitPlainLanguage", true);
  });

  it("the Models section lets the agent read the terminal only after the user turns it on", async () => {
    fake.commands.set("claude_code_detect", () => null);
    fake.commands.set("stt_model_states", () => []);
    prefsStore.setState({ aiTerminalTool: false });
    await render(<ThemeProvider backgroundSurface={false}><ModelsSection /></ThemeProvider>);
    const toggle = byTestId("pref-aiTerminalTool-switch") as HTMLButtonElement;
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    act(() => toggle.click());
    await act(settle);
    expect(fake.disk(PREFS).aiTerminalTool).toBe(true);
  });

  it("follows the system's start-at-login entry when it differs from the preference", async () => {
    fake.seed(PREFS, { autostart: true });
    prefsStore.setState({ autostart: true });
    fake.commands.set("plugin:autostart|is_enabled", () => false);
    fake.commands.set("agent_hooks_status", () => false);
    await render(<ThemeProvider backgroundSurface={false}><GeneralSection /></ThemeProvider>);
    await act(settle);
    expect(fake.disk(PREFS).autostart).toBe(false);
    expect(byTestId("autostart-switch")?.getAttribute("aria-checked")).toBe("false");
  });
});
