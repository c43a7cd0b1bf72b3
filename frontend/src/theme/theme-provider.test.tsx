import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CUSTOM_THEMES_CHANGED_EVENT, CUSTOM_THEMES_FILE } from "./custom-themes";
import { THEME_ID_SHADOW_KEY, THEME_MODE_SHADOW_KEY } from "./shadow";
import { ThemeProvider, useTheme, type ThemeContextValue } from "./theme-provider";
import { ThemedToaster } from "./toaster";
import { toast } from "sonner";
import type { Theme } from "./types";
import { sharedNative as fake } from "../lib/testing/fake-native";
import { loadToasts } from "../lib/toast";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

// The toasts' code loads with the first toast; loaded up front, toasts are shown at once.
await loadToasts();

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const PREFS_FILE = "tavro-settings.json";
const html = document.documentElement;

/** A controllable "(prefers-color-scheme: dark)". */
function systemScheme(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return dark;
    },
    media: "(prefers-color-scheme: dark)",
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
  };
  vi.stubGlobal("matchMedia", (media: string) => (media === query.media ? query : { matches: false, addEventListener() {}, removeEventListener() {} }));
  return {
    set(next: boolean) {
      dark = next;
      for (const l of [...listeners]) l();
    },
    listeners,
  };
}

let context: ThemeContextValue | null = null;
function Probe() {
  context = useTheme();
  return null;
}

let root: Root | null = null;
function mount(props: { defaultMode?: "system" | "light" | "dark" } = {}, extra: React.ReactNode = null) {
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  act(() =>
    root!.render(
      <ThemeProvider backgroundSurface={false} {...props}>
        <Probe />
        {extra}
      </ThemeProvider>,
    ),
  );
}

/** Lets pending IPC answers arrive and React apply them. */
async function settle() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

const bg = () => html.style.getPropertyValue("--background");
const modeClass = () => [...html.classList].filter((c) => c === "light" || c === "dark");

const customNord: Theme = { id: "nord", name: "My Nord", variants: { dark: { colors: { background: "#abcdef" } } } };

beforeEach(() => {
  fake.reset();
  localStorage.clear();
  html.removeAttribute("style");
  html.className = "";
  context = null;
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  vi.unstubAllGlobals();
});

describe("ThemeProvider", () => {
  it("shows toasts in the resolved mode, drawn with the theme's popover colours", async () => {
    systemScheme(false);
    fake.seed(PREFS_FILE, { theme: "dark" });
    mount({}, <ThemedToaster />);
    await settle();
    act(() => void toast("Saved"));
    await settle();
    const layer = () => document.querySelector<HTMLElement>("[data-sonner-toaster]");
    // The toast layer shows its first toast on a later task.
    for (let i = 0; i < 200 && !layer(); i++) await act(() => new Promise((r) => setTimeout(r, 5)));
    expect(layer()?.getAttribute("data-sonner-theme")).toBe("dark");
    expect(layer()?.style.getPropertyValue("--normal-bg")).toBe("var(--popover)");
    expect(layer()?.style.getPropertyValue("--normal-text")).toBe("var(--popover-foreground)");
    act(() => context!.setMode("light"));
    await settle();
    expect(layer()?.getAttribute("data-sonner-theme")).toBe("light");
  });

  it("follows the system colour scheme in system mode, live", async () => {
    const scheme = systemScheme(true);
    mount();
    await settle();
    expect(context?.mode).toBe("system");
    expect(modeClass()).toEqual(["dark"]);
    expect(bg()).toBe("#141618"); // Tavro Flame, dark

    act(() => scheme.set(false));
    expect(context?.resolvedMode).toBe("light");
    expect(modeClass()).toEqual(["light"]);
    expect(bg()).toBe("#f6f4ef");
  });

  it("ignores the system scheme in a fixed mode", async () => {
    const scheme = systemScheme(true);
    fake.seed(PREFS_FILE, { theme: "light" });
    mount();
    await settle();
    expect(modeClass()).toEqual(["light"]);
    act(() => scheme.set(false));
    act(() => scheme.set(true));
    expect(modeClass()).toEqual(["light"]);
  });

  it("paints from the shadows before the preferences load, then takes and shadows the stored choices", () => {
    systemScheme(true);
    localStorage.setItem(THEME_MODE_SHADOW_KEY, "light");
    localStorage.setItem(THEME_ID_SHADOW_KEY, "nord");
    fake.seed(PREFS_FILE, { theme: "dark", themeId: "claude" });
    mount();
    expect(modeClass()).toEqual(["light"]);
    expect(bg()).toBe("#eceff4"); // Nord, light

    return settle().then(() => {
      expect(modeClass()).toEqual(["dark"]);
      expect(bg()).toBe("#1f1e1d"); // Claude, dark
      expect(localStorage.getItem(THEME_MODE_SHADOW_KEY)).toBe("dark");
      expect(localStorage.getItem(THEME_ID_SHADOW_KEY)).toBe("claude");
    });
  });

  it("uses defaultMode until the preferences load when the shadow holds no valid mode", async () => {
    systemScheme(false);
    localStorage.setItem(THEME_MODE_SHADOW_KEY, "sepia");
    mount({ defaultMode: "dark" });
    expect(modeClass()).toEqual(["dark"]);
    await settle();
    // Then the preference, whose default is "system", takes over.
    expect(context?.mode).toBe("system");
    expect(modeClass()).toEqual(["light"]);
  });

  it("paints Tavro Flame until the custom list has loaded, then the chosen custom theme", async () => {
    systemScheme(true);
    localStorage.setItem(THEME_ID_SHADOW_KEY, "nord");
    fake.seed(PREFS_FILE, { themeId: "nord" });
    fake.seed(CUSTOM_THEMES_FILE, { themes: [customNord] });
    mount();
    expect(bg()).toBe("#2e3440"); // the built-in Nord while the list is loading
    await settle();
    expect(bg()).toBe("#abcdef");
    expect(context?.customThemes).toEqual([{ ...customNord, variants: { dark: { colors: { background: "#abcdef" }, terminal: {} } } }]);
  });

  it("paints Tavro Flame for an unknown id and keeps the id", async () => {
    systemScheme(true);
    fake.seed(PREFS_FILE, { themeId: "deleted-theme" });
    mount();
    await settle();
    expect(bg()).toBe("#141618");
    expect(context?.themeId).toBe("deleted-theme");
  });

  it("takes choices made in the other window and re-reads the list on its change signal", async () => {
    systemScheme(true);
    mount();
    await settle();
    act(() => fake.deliver("tavro://prefs-changed", { key: "themeId", value: "gruvbox" }));
    expect(bg()).toBe("#282828");
    expect(localStorage.getItem(THEME_ID_SHADOW_KEY)).toBe("gruvbox");
    act(() => fake.deliver("tavro://prefs-changed", { key: "theme", value: "bogus" }));
    expect(context?.mode).toBe("system");

    fake.seed(CUSTOM_THEMES_FILE, { themes: [{ ...customNord, id: "gruvbox" }] });
    fake.deliver(CUSTOM_THEMES_CHANGED_EVENT, null);
    await settle();
    expect(bg()).toBe("#abcdef");
  });

  it("stores mode and theme choices; a preview paints without storing and ends with a choice", async () => {
    systemScheme(true);
    mount();
    await settle();

    act(() => context!.setMode("light"));
    await settle();
    expect(modeClass()).toEqual(["light"]);
    expect(localStorage.getItem(THEME_MODE_SHADOW_KEY)).toBe("light");
    expect(fake.data(PREFS_FILE).theme).toBe("light");

    act(() => context!.previewThemeId("catppuccin"));
    expect(bg()).toBe("#eff1f5");
    expect(context?.themeId).toBe("tavro-flame");
    expect(fake.data(PREFS_FILE).themeId).toBeUndefined();

    act(() => context!.previewThemeId(null));
    expect(bg()).toBe("#f6f4ef");

    act(() => context!.previewThemeId("catppuccin"));
    act(() => context!.setThemeId("rose-pine"));
    await settle();
    expect(bg()).toBe("#faf4ed");
    expect(fake.data(PREFS_FILE).themeId).toBe("rose-pine");
    expect(localStorage.getItem(THEME_ID_SHADOW_KEY)).toBe("rose-pine");
    expect(fake.emitted).toContainEqual(["tavro://prefs-changed", { key: "themeId", value: "rose-pine" }]);
  });

  it("stops listening when it unmounts", async () => {
    const scheme = systemScheme(true);
    mount();
    await settle();
    expect(fake.listenerCount("tavro://prefs-changed")).toBeGreaterThan(0);
    act(() => root!.unmount());
    root = null;
    expect(fake.listenerCount("tavro://prefs-changed")).toBe(0);
    expect(fake.listenerCount(CUSTOM_THEMES_CHANGED_EVENT)).toBe(0);
    expect(fake.listenerCount("store://change")).toBe(0);
    expect(scheme.listeners.size).toBe(0);
  });
});

describe("useTheme", () => {
  it("throws outside a provider", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const container = document.createElement("div");
    const bare = createRoot(container);
    expect(() => act(() => bare.render(<Probe />))).toThrow("useTheme must be used within a <ThemeProvider>");
    error.mockRestore();
  });
});
