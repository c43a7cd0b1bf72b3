// The nine themes that ship with the app, in list order.
import type { Theme, ThemeColors, ThemeVariant } from "./types";

export const DEFAULT_THEME_ID = "tavro-flame";

/** The colours a theme picks itself; the others follow from them. */
interface Palette {
  background: string;
  foreground: string;
  card: string;
  sidebar: string;
  secondary: string;
  muted: string;
  mutedForeground: string;
  border: string;
  input: string;
  primary: string;
  primaryForeground: string;
  accent: string;
  accentForeground: string;
  sidebarAccent: string;
  destructive: string;
  radius?: string;
}

interface Terminal {
  cursor: string;
  cursorAccent: string;
  selection: string;
  ansi: string;
}

function colors(p: Palette, overrides: ThemeColors = {}): ThemeColors {
  const out: ThemeColors = {
    background: p.background,
    foreground: p.foreground,
    card: p.card,
    cardForeground: p.foreground,
    popover: p.card,
    popoverForeground: p.foreground,
    primary: p.primary,
    primaryForeground: p.primaryForeground,
    secondary: p.secondary,
    secondaryForeground: p.foreground,
    muted: p.muted,
    mutedForeground: p.mutedForeground,
    accent: p.accent,
    accentForeground: p.accentForeground,
    destructive: p.destructive,
    border: p.border,
    input: p.input,
    ring: p.primary,
    sidebar: p.sidebar,
    sidebarForeground: p.foreground,
    sidebarPrimary: p.primary,
    sidebarPrimaryForeground: p.primaryForeground,
    sidebarAccent: p.sidebarAccent,
    sidebarAccentForeground: p.accentForeground,
    sidebarBorder: p.border,
    sidebarRing: p.primary,
  };
  if (p.radius !== undefined) out.radius = p.radius;
  return { ...out, ...overrides };
}

function variant(p: Palette, t: Terminal, overrides?: ThemeColors): ThemeVariant {
  return {
    colors: colors(p, overrides),
    terminal: {
      cursor: t.cursor,
      cursorAccent: t.cursorAccent,
      selection: t.selection,
      ansi: t.ansi.split(" "),
    },
  };
}

const NORD_ANSI =
  "#3b4252 #bf616a #a3be8c #ebcb8b #81a1c1 #b48ead #88c0d0 #e5e9f0 #4c566a #bf616a #a3be8c #ebcb8b #81a1c1 #b48ead #8fbcbb #eceff4";

const BUILTIN_THEMES: readonly Theme[] = [
  {
    id: "tavro-default",
    name: "Tavro Default",
    description: "The default Tavro look — clean glass over neutral surfaces.",
    editorTheme: { dark: "atomone", light: "atomone" },
    variants: { light: {}, dark: {} },
  },
  {
    id: "tavro-flame",
    name: "Tavro Flame",
    description: "Warm torch yellow and orange over clean neutral surfaces.",
    editorTheme: { dark: "atomone", light: "github-light" },
    variants: {
      dark: variant(
        {
          background: "#141618",
          foreground: "#f1f4f4",
          card: "#1c1f21",
          sidebar: "#191c1e",
          secondary: "#24282b",
          muted: "#24282b",
          mutedForeground: "#969ca1",
          border: "rgba(241,244,244,0.09)",
          input: "rgba(241,244,244,0.13)",
          primary: "#f0b429",
          primaryForeground: "#1a1408",
          accent: "#2a2214",
          accentForeground: "#f5c842",
          sidebarAccent: "#2a2214",
          destructive: "#f0a3a0",
          radius: "0.5rem",
        },
        {
          cursor: "#f0b429",
          cursorAccent: "#141618",
          selection: "rgba(240,180,41,0.22)",
          ansi: "#24282b #f0a3a0 #7ec47a #f0b429 #8ab4ff #d0a3f0 #5fd0a8 #d3d7d5 #4a5057 #f5b8b5 #94d090 #f5c842 #a8c8ff #ddbcf5 #7fe0c0 #f1f4f4",
        },
      ),
      light: variant(
        {
          background: "#f6f4ef",
          foreground: "#1f1e1b",
          card: "#ffffff",
          sidebar: "#f3eee6",
          secondary: "#f0ebe3",
          muted: "#f0ebe3",
          mutedForeground: "#7c786e",
          border: "rgba(31,30,27,0.12)",
          input: "rgba(31,30,27,0.16)",
          primary: "#b86e08",
          primaryForeground: "#ffffff",
          accent: "#fef6e8",
          accentForeground: "#3d2e14",
          sidebarAccent: "#f5e6c8",
          destructive: "#b3453f",
          radius: "0.5rem",
        },
        {
          cursor: "#b86e08",
          cursorAccent: "#f6f4ef",
          selection: "rgba(184,110,8,0.16)",
          ansi: "#3a3f33 #b3453f #3d8a48 #b86e08 #3b6fb0 #8a4fae #1f8f6b #c7c9c0 #7c786e #c85a52 #4a9a55 #d4891a #4f82c0 #9a5fc0 #2aa07c #1f1e1b",
        },
      ),
    },
  },
  {
    id: "claude",
    name: "Claude",
    description: "Warm clay accent on paper.",
    editorTheme: { dark: "copilot", light: "github-light" },
    variants: {
      dark: variant(
        {
          background: "#1f1e1d",
          foreground: "#f5f4ee",
          card: "#262624",
          sidebar: "#1a1918",
          secondary: "#2a2926",
          muted: "#2a2926",
          mutedForeground: "#b0a89a",
          border: "rgba(245,244,238,0.10)",
          input: "rgba(245,244,238,0.14)",
          primary: "#d97757",
          primaryForeground: "#1f1e1d",
          accent: "#2f2d2a",
          accentForeground: "#f5f4ee",
          sidebarAccent: "#2f2d2a",
          destructive: "#e5634d",
          radius: "0.5rem",
        },
        {
          cursor: "#d97757",
          cursorAccent: "#1f1e1d",
          selection: "rgba(217,119,87,0.22)",
          ansi: "#34322e #e5634d #b3c98c #e8b87a #8fb0d9 #cf9bb0 #82c0bb #d8d3c7 #5a554c #f07a63 #c4d89e #f5cf94 #a9c3e0 #e0b0c6 #9bd4cf #f5f4ee",
        },
      ),
      light: variant(
        {
          background: "#faf9f5",
          foreground: "#3d3a2f",
          card: "#ffffff",
          sidebar: "#f5f4ee",
          secondary: "#f0eee6",
          muted: "#efece4",
          mutedForeground: "#73705f",
          border: "rgba(61,58,47,0.12)",
          input: "rgba(61,58,47,0.16)",
          primary: "#c15f3c",
          primaryForeground: "#ffffff",
          accent: "#f0ede4",
          accentForeground: "#3d3a2f",
          sidebarAccent: "#eceae0",
          destructive: "#c0392b",
          radius: "0.5rem",
        },
        {
          cursor: "#c15f3c",
          cursorAccent: "#faf9f5",
          selection: "rgba(193,95,60,0.16)",
          ansi: "#3d3a2f #c0392b #5a7d3c #b07a2a #3a6ea5 #a05278 #2a8085 #cbc8bd #73705f #d04a3a #6a9048 #c08a3a #4a7eb5 #b0608a #3a9398 #3d3a2f",
        },
      ),
    },
  },
  {
    id: "kanagawa",
    name: "Kanagawa",
    description: "Inky Wave nights and a warm Lotus paper light.",
    editorTheme: { dark: "kanagawa", light: "kanagawa-lotus" },
    variants: {
      dark: variant(
        {
          background: "#1f1f28",
          foreground: "#dcd7ba",
          card: "#16161d",
          sidebar: "#16161d",
          secondary: "#2a2a37",
          muted: "#2a2a37",
          mutedForeground: "#a09f96",
          border: "rgba(220,215,186,0.08)",
          input: "rgba(220,215,186,0.12)",
          primary: "#7e9cd8",
          primaryForeground: "#1f1f28",
          accent: "#363646",
          accentForeground: "#dcd7ba",
          sidebarAccent: "#2a2a37",
          destructive: "#c34043",
        },
        {
          cursor: "#c8c093",
          cursorAccent: "#1f1f28",
          selection: "rgba(45,79,103,0.45)",
          ansi: "#090618 #c34043 #76946a #c0a36e #7e9cd8 #957fb8 #6a9589 #c8c093 #727169 #e82424 #98bb6c #e6c384 #7fb4ca #938aa9 #7aa89f #dcd7ba",
        },
      ),
      light: variant(
        {
          background: "#f2ecbc",
          foreground: "#545464",
          card: "#e5ddb0",
          sidebar: "#e5ddb0",
          secondary: "#e5ddb0",
          muted: "#e5ddb0",
          mutedForeground: "#8a8980",
          border: "rgba(84,84,100,0.14)",
          input: "rgba(84,84,100,0.2)",
          primary: "#4d699b",
          primaryForeground: "#f2ecbc",
          accent: "#dcd5ac",
          accentForeground: "#545464",
          sidebarAccent: "#dcd5ac",
          destructive: "#c84053",
        },
        {
          cursor: "#43436c",
          cursorAccent: "#f2ecbc",
          selection: "rgba(220,213,172,0.7)",
          ansi: "#1f1f28 #c84053 #6f894e #77713f #4d699b #b35b79 #597b75 #545464 #8a8980 #d7474b #6e915f #836f4a #6693bf #624c83 #5e857a #43436c",
        },
      ),
    },
  },
  {
    id: "catppuccin",
    name: "Catppuccin",
    description: "Mocha + Latte — soothing pastel.",
    editorTheme: { dark: "catppuccin-mocha", light: "catppuccin-latte" },
    variants: {
      dark: variant(
        {
          background: "#1e1e2e",
          foreground: "#cdd6f4",
          card: "#181825",
          sidebar: "#181825",
          secondary: "#313244",
          muted: "#313244",
          mutedForeground: "#a6adc8",
          border: "rgba(205,214,244,0.10)",
          input: "rgba(205,214,244,0.14)",
          primary: "#cba6f7",
          primaryForeground: "#1e1e2e",
          accent: "#313244",
          accentForeground: "#cdd6f4",
          sidebarAccent: "#313244",
          destructive: "#f38ba8",
        },
        {
          cursor: "#f5e0dc",
          cursorAccent: "#1e1e2e",
          selection: "rgba(203,166,247,0.25)",
          ansi: "#45475a #f38ba8 #a6e3a1 #f9e2af #89b4fa #f5c2e7 #94e2d5 #bac2de #585b70 #f38ba8 #a6e3a1 #f9e2af #89b4fa #f5c2e7 #94e2d5 #a6adc8",
        },
      ),
      light: variant(
        {
          background: "#eff1f5",
          foreground: "#4c4f69",
          card: "#ffffff",
          sidebar: "#e6e9ef",
          secondary: "#e6e9ef",
          muted: "#e6e9ef",
          mutedForeground: "#6c6f85",
          border: "rgba(76,79,105,0.12)",
          input: "rgba(76,79,105,0.16)",
          primary: "#8839ef",
          primaryForeground: "#eff1f5",
          accent: "#e6e9ef",
          accentForeground: "#4c4f69",
          sidebarAccent: "#dce0e8",
          destructive: "#d20f39",
        },
        {
          cursor: "#4c4f69",
          cursorAccent: "#eff1f5",
          selection: "rgba(136,57,239,0.20)",
          ansi: "#5c5f77 #d20f39 #40a02b #df8e1d #1e66f5 #ea76cb #179299 #acb0be #6c6f85 #d20f39 #40a02b #df8e1d #1e66f5 #ea76cb #179299 #bcc0cc",
        },
      ),
    },
  },
  {
    id: "tokyo-night",
    name: "Tokyo Night",
    description: "Calm, blue-leaning dark theme.",
    editorTheme: { dark: "tokyo-night" },
    variants: {
      dark: variant(
        {
          background: "#1a1b26",
          foreground: "#c0caf5",
          card: "#1f2030",
          sidebar: "#1f2030",
          secondary: "#292e42",
          muted: "#292e42",
          mutedForeground: "#9aa5ce",
          border: "rgba(255,255,255,0.08)",
          input: "rgba(255,255,255,0.12)",
          primary: "#c0caf5",
          primaryForeground: "#1a1b26",
          accent: "#292e42",
          accentForeground: "#c0caf5",
          sidebarAccent: "#292e42",
          destructive: "#f7768e",
        },
        {
          cursor: "#c0caf5",
          cursorAccent: "#1a1b26",
          selection: "rgba(122,162,247,0.25)",
          ansi: "#15161e #f7768e #9ece6a #e0af68 #7aa2f7 #bb9af7 #7dcfff #a9b1d6 #414868 #ff7a93 #b9f27c #ff9e64 #7da6ff #bb9af7 #0db9d7 #c0caf5",
        },
        { ring: "#7aa2f7", sidebarPrimary: "#7aa2f7", sidebarRing: "#7aa2f7" },
      ),
    },
  },
  {
    id: "rose-pine",
    name: "Rosé Pine",
    description: "Soho vibes, all-natural pine and rose.",
    editorTheme: { dark: "rose-pine", light: "rose-pine-dawn" },
    variants: {
      dark: variant(
        {
          background: "#191724",
          foreground: "#e0def4",
          card: "#1f1d2e",
          sidebar: "#1f1d2e",
          secondary: "#26233a",
          muted: "#26233a",
          mutedForeground: "#908caa",
          border: "rgba(224,222,244,0.10)",
          input: "rgba(224,222,244,0.14)",
          primary: "#c4a7e7",
          primaryForeground: "#191724",
          accent: "#26233a",
          accentForeground: "#e0def4",
          sidebarAccent: "#26233a",
          destructive: "#eb6f92",
        },
        {
          cursor: "#e0def4",
          cursorAccent: "#191724",
          selection: "rgba(196,167,231,0.25)",
          ansi: "#26233a #eb6f92 #31748f #f6c177 #9ccfd8 #c4a7e7 #ebbcba #e0def4 #6e6a86 #eb6f92 #31748f #f6c177 #9ccfd8 #c4a7e7 #ebbcba #e0def4",
        },
      ),
      light: variant(
        {
          background: "#faf4ed",
          foreground: "#575279",
          card: "#fffaf3",
          sidebar: "#fffaf3",
          secondary: "#f2e9e1",
          muted: "#f2e9e1",
          mutedForeground: "#797593",
          border: "rgba(87,82,121,0.12)",
          input: "rgba(87,82,121,0.16)",
          primary: "#907aa9",
          primaryForeground: "#faf4ed",
          accent: "#f2e9e1",
          accentForeground: "#575279",
          sidebarAccent: "#f2e9e1",
          destructive: "#b4637a",
        },
        {
          cursor: "#575279",
          cursorAccent: "#faf4ed",
          selection: "rgba(144,122,169,0.22)",
          ansi: "#f2e9e1 #b4637a #286983 #ea9d34 #56949f #907aa9 #d7827e #575279 #9893a5 #b4637a #286983 #ea9d34 #56949f #907aa9 #d7827e #575279",
        },
      ),
    },
  },
  {
    id: "gruvbox",
    name: "Gruvbox",
    description: "Warm, earthy retro palette.",
    editorTheme: { dark: "gruvbox-dark", light: "github-light" },
    variants: {
      dark: variant(
        {
          background: "#282828",
          foreground: "#ebdbb2",
          card: "#32302f",
          sidebar: "#1d2021",
          secondary: "#3c3836",
          muted: "#3c3836",
          mutedForeground: "#a89984",
          border: "rgba(235,219,178,0.10)",
          input: "rgba(235,219,178,0.14)",
          primary: "#fabd2f",
          primaryForeground: "#282828",
          accent: "#3c3836",
          accentForeground: "#ebdbb2",
          sidebarAccent: "#3c3836",
          destructive: "#fb4934",
        },
        {
          cursor: "#ebdbb2",
          cursorAccent: "#282828",
          selection: "rgba(250,189,47,0.25)",
          ansi: "#282828 #cc241d #98971a #d79921 #458588 #b16286 #689d6a #a89984 #928374 #fb4934 #b8bb26 #fabd2f #83a598 #d3869b #8ec07c #ebdbb2",
        },
      ),
      light: variant(
        {
          background: "#fbf1c7",
          foreground: "#3c3836",
          card: "#f9f5d7",
          sidebar: "#f2e5bc",
          secondary: "#ebdbb2",
          muted: "#ebdbb2",
          mutedForeground: "#7c6f64",
          border: "rgba(60,56,54,0.12)",
          input: "rgba(60,56,54,0.16)",
          primary: "#b57614",
          primaryForeground: "#fbf1c7",
          accent: "#ebdbb2",
          accentForeground: "#3c3836",
          sidebarAccent: "#ebdbb2",
          destructive: "#9d0006",
        },
        {
          cursor: "#3c3836",
          cursorAccent: "#fbf1c7",
          selection: "rgba(181,118,20,0.22)",
          ansi: "#fbf1c7 #9d0006 #79740e #b57614 #076678 #8f3f71 #427b58 #7c6f64 #928374 #cc241d #98971a #d79921 #458588 #b16286 #689d6a #3c3836",
        },
      ),
    },
  },
  {
    id: "nord",
    name: "Nord",
    description: "Arctic, north-bluish palette.",
    editorTheme: { dark: "nord", light: "xcode-light" },
    variants: {
      dark: variant(
        {
          background: "#2e3440",
          foreground: "#d8dee9",
          card: "#3b4252",
          sidebar: "#3b4252",
          secondary: "#434c5e",
          muted: "#434c5e",
          mutedForeground: "#9aa6bd",
          border: "rgba(255,255,255,0.08)",
          input: "rgba(255,255,255,0.12)",
          primary: "#88c0d0",
          primaryForeground: "#2e3440",
          accent: "#434c5e",
          accentForeground: "#eceff4",
          sidebarAccent: "#434c5e",
          destructive: "#bf616a",
        },
        { cursor: "#d8dee9", cursorAccent: "#2e3440", selection: "rgba(136,192,208,0.25)", ansi: NORD_ANSI },
        { cardForeground: "#eceff4", popoverForeground: "#eceff4", secondaryForeground: "#eceff4" },
      ),
      light: variant(
        {
          background: "#eceff4",
          foreground: "#2e3440",
          card: "#ffffff",
          sidebar: "#e5e9f0",
          secondary: "#e5e9f0",
          muted: "#e5e9f0",
          mutedForeground: "#4c566a",
          border: "rgba(46,52,64,0.12)",
          input: "rgba(46,52,64,0.16)",
          primary: "#5e81ac",
          primaryForeground: "#eceff4",
          accent: "#e5e9f0",
          accentForeground: "#2e3440",
          sidebarAccent: "#d8dee9",
          destructive: "#bf616a",
        },
        { cursor: "#2e3440", cursorAccent: "#eceff4", selection: "rgba(94,129,172,0.25)", ansi: NORD_ANSI },
      ),
    },
  },
];

/** The built-in themes in list order. */
export function listBuiltinThemes(): readonly Theme[] {
  return BUILTIN_THEMES;
}

export function findBuiltinTheme(id: string): Theme | undefined {
  return BUILTIN_THEMES.find((theme) => theme.id === id);
}
