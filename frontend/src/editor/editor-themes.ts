// The 22 syntax themes: ten own palettes made with the preset family's factory, and the
// published presets with their own colours.
import type { Extension } from "@codemirror/state";
import { tags as t } from "@lezer/highlight";
import { createTheme } from "@uiw/codemirror-themes";
import { atomone } from "@uiw/codemirror-theme-atomone";
import { aura } from "@uiw/codemirror-theme-aura";
import { copilot } from "@uiw/codemirror-theme-copilot";
import { githubDark, githubLight } from "@uiw/codemirror-theme-github";
import { gruvboxDark } from "@uiw/codemirror-theme-gruvbox-dark";
import { nord } from "@uiw/codemirror-theme-nord";
import { tokyoNight } from "@uiw/codemirror-theme-tokyo-night";
import { xcodeDark, xcodeLight } from "@uiw/codemirror-theme-xcode";

export interface EditorPalette {
  mode: "light" | "dark";
  bg: string;
  fg: string;
  caret: string;
  selection: string;
  lineHighlight: string;
  gutterFg: string;
  comment: string;
  keyword: string;
  boldKeyword?: boolean;
  string: string;
  number: string;
  constant?: string;
  func: string;
  variable: string;
  property: string;
  type: string;
  operator: string;
  tag: string;
  attr: string;
  heading: string;
  link: string;
  invalid: string;
}

const p = (mode: "light" | "dark", c: Omit<EditorPalette, "mode">): EditorPalette => ({ mode, ...c });

export const PALETTES: Record<string, EditorPalette> = {
  kanagawa: p("dark", {
    bg: "#1f1f28", fg: "#dcd7ba", caret: "#c8c093", selection: "#223249", lineHighlight: "#2a2a37", gutterFg: "#54546d",
    comment: "#727169", keyword: "#957fb8", boldKeyword: true, string: "#98bb6c", number: "#d27e99", constant: "#ffa066",
    func: "#7e9cd8", variable: "#dcd7ba", property: "#e6c384", type: "#7aa89f", operator: "#c0a36e", tag: "#e46876",
    attr: "#7fb4ca", heading: "#7e9cd8", link: "#7fb4ca", invalid: "#e82424",
  }),
  "kanagawa-lotus": p("light", {
    bg: "#f2ecbc", fg: "#545464", caret: "#43436c", selection: "#c9cbd1", lineHighlight: "#e4d794", gutterFg: "#8a8980",
    comment: "#8a8980", keyword: "#624c83", boldKeyword: true, string: "#6f894e", number: "#b35b79", constant: "#cc6d00",
    func: "#4d699b", variable: "#545464", property: "#77713f", type: "#597b75", operator: "#836f4a", tag: "#c84053",
    attr: "#5e857a", heading: "#4d699b", link: "#4e8ca2", invalid: "#e82424",
  }),
  "kanagawa-dragon": p("dark", {
    bg: "#181616", fg: "#c5c9c5", caret: "#c8c093", selection: "#2d4f67", lineHighlight: "#282727", gutterFg: "#625e5a",
    comment: "#737c73", keyword: "#8992a7", boldKeyword: true, string: "#87a987", number: "#a292a3", constant: "#b6927b",
    func: "#8ba4b0", variable: "#c5c9c5", property: "#c4b28a", type: "#8ea4a2", operator: "#9e9b93", tag: "#c4746e",
    attr: "#949fb5", heading: "#8ba4b0", link: "#7fb4ca", invalid: "#e82424",
  }),
  "catppuccin-mocha": p("dark", {
    bg: "#1e1e2e", fg: "#cdd6f4", caret: "#f5e0dc", selection: "#45475a", lineHighlight: "#2a2b3c", gutterFg: "#6c7086",
    comment: "#6c7086", keyword: "#cba6f7", string: "#a6e3a1", number: "#fab387", func: "#89b4fa", variable: "#cdd6f4",
    property: "#89dceb", type: "#f9e2af", operator: "#94e2d5", tag: "#f38ba8", attr: "#f9e2af", heading: "#89b4fa",
    link: "#74c7ec", invalid: "#f38ba8",
  }),
  "catppuccin-latte": p("light", {
    bg: "#eff1f5", fg: "#4c4f69", caret: "#dc8a78", selection: "#ccd0da", lineHighlight: "#e6e9ef", gutterFg: "#8c8fa1",
    comment: "#8c8fa1", keyword: "#8839ef", string: "#40a02b", number: "#fe640b", func: "#1e66f5", variable: "#4c4f69",
    property: "#04a5e5", type: "#df8e1d", operator: "#179299", tag: "#d20f39", attr: "#df8e1d", heading: "#1e66f5",
    link: "#209fb5", invalid: "#d20f39",
  }),
  "rose-pine": p("dark", {
    bg: "#191724", fg: "#e0def4", caret: "#524f67", selection: "#403d52", lineHighlight: "#21202e", gutterFg: "#6e6a86",
    comment: "#6e6a86", keyword: "#31748f", string: "#f6c177", number: "#ebbcba", func: "#ebbcba", variable: "#e0def4",
    property: "#9ccfd8", type: "#9ccfd8", operator: "#908caa", tag: "#eb6f92", attr: "#c4a7e7", heading: "#c4a7e7",
    link: "#9ccfd8", invalid: "#eb6f92",
  }),
  "rose-pine-dawn": p("light", {
    bg: "#faf4ed", fg: "#575279", caret: "#9893a5", selection: "#dfdad9", lineHighlight: "#f4ede8", gutterFg: "#9893a5",
    comment: "#9893a5", keyword: "#286983", string: "#ea9d34", number: "#d7827e", func: "#d7827e", variable: "#575279",
    property: "#56949f", type: "#56949f", operator: "#797593", tag: "#b4637a", attr: "#907aa9", heading: "#907aa9",
    link: "#56949f", invalid: "#b4637a",
  }),
  everforest: p("dark", {
    bg: "#2d353b", fg: "#d3c6aa", caret: "#d3c6aa", selection: "#475258", lineHighlight: "#343f44", gutterFg: "#7a8478",
    comment: "#859289", keyword: "#e67e80", string: "#a7c080", number: "#d699b6", func: "#a7c080", variable: "#d3c6aa",
    property: "#83c092", type: "#dbbc7f", operator: "#e69875", tag: "#e67e80", attr: "#dbbc7f", heading: "#7fbbb3",
    link: "#7fbbb3", invalid: "#e67e80",
  }),
  "everforest-light": p("light", {
    bg: "#fdf6e3", fg: "#5c6a72", caret: "#5c6a72", selection: "#e6e2cc", lineHighlight: "#f4f0d9", gutterFg: "#a6b0a0",
    comment: "#939f91", keyword: "#f85552", string: "#8da101", number: "#df69ba", func: "#8da101", variable: "#5c6a72",
    property: "#35a77c", type: "#dfa000", operator: "#f57d26", tag: "#f85552", attr: "#dfa000", heading: "#3a94c5",
    link: "#3a94c5", invalid: "#f85552",
  }),
  dracula: p("dark", {
    bg: "#282a36", fg: "#f8f8f2", caret: "#f8f8f0", selection: "#44475a", lineHighlight: "#343746", gutterFg: "#6272a4",
    comment: "#6272a4", keyword: "#ff79c6", string: "#f1fa8c", number: "#bd93f9", func: "#50fa7b", variable: "#f8f8f2",
    property: "#8be9fd", type: "#8be9fd", operator: "#ff79c6", tag: "#ff79c6", attr: "#50fa7b", heading: "#bd93f9",
    link: "#8be9fd", invalid: "#ff5555",
  }),
  "solarized-dark": p("dark", {
    bg: "#002b36", fg: "#839496", caret: "#93a1a1", selection: "#073642", lineHighlight: "#073642", gutterFg: "#586e75",
    comment: "#586e75", keyword: "#859900", string: "#2aa198", number: "#d33682", func: "#268bd2", variable: "#839496",
    property: "#b58900", type: "#b58900", operator: "#93a1a1", tag: "#268bd2", attr: "#93a1a1", heading: "#cb4b16",
    link: "#6c71c4", invalid: "#dc322f",
  }),
  "solarized-light": p("light", {
    bg: "#fdf6e3", fg: "#657b83", caret: "#586e75", selection: "#eee8d5", lineHighlight: "#eee8d5", gutterFg: "#93a1a1",
    comment: "#93a1a1", keyword: "#859900", string: "#2aa198", number: "#d33682", func: "#268bd2", variable: "#657b83",
    property: "#b58900", type: "#b58900", operator: "#586e75", tag: "#268bd2", attr: "#586e75", heading: "#cb4b16",
    link: "#6c71c4", invalid: "#dc322f",
  }),
};

export function makeEditorTheme(palette: EditorPalette): Extension {
  const bold = palette.boldKeyword ? { fontWeight: "bold" } : {};
  return createTheme({
    theme: palette.mode,
    settings: {
      background: palette.bg,
      foreground: palette.fg,
      caret: palette.caret,
      selection: palette.selection,
      selectionMatch: palette.selection,
      lineHighlight: palette.lineHighlight,
      gutterBackground: palette.bg,
      gutterForeground: palette.gutterFg,
    },
    styles: [
      { tag: [t.comment, t.lineComment, t.blockComment, t.docComment], color: palette.comment, fontStyle: "italic" },
      { tag: [t.keyword, t.modifier, t.controlKeyword, t.operatorKeyword, t.moduleKeyword, t.self], color: palette.keyword, ...bold },
      { tag: [t.string, t.special(t.string), t.regexp, t.character], color: palette.string },
      { tag: t.number, color: palette.number },
      { tag: [t.bool, t.null, t.atom, t.constant(t.name)], color: palette.constant ?? palette.number },
      { tag: [t.function(t.variableName), t.function(t.propertyName), t.labelName, t.macroName], color: palette.func },
      { tag: [t.definition(t.variableName), t.variableName, t.local(t.variableName)], color: palette.variable },
      { tag: [t.propertyName, t.special(t.propertyName)], color: palette.property },
      { tag: [t.typeName, t.className, t.namespace, t.changed, t.annotation], color: palette.type },
      { tag: [t.operator, t.punctuation, t.separator, t.bracket, t.derefOperator], color: palette.operator },
      { tag: [t.tagName, t.angleBracket], color: palette.tag },
      { tag: [t.attributeName, t.attributeValue], color: palette.attr },
      { tag: t.heading, color: palette.heading, fontWeight: "bold" },
      { tag: [t.link, t.url], color: palette.link, textDecoration: "underline" },
      { tag: t.emphasis, fontStyle: "italic" },
      { tag: t.strong, fontWeight: "bold" },
      { tag: t.invalid, color: palette.invalid },
      { tag: [t.meta, t.processingInstruction], color: palette.comment },
    ],
  });
}

const PRESETS: Record<string, Extension> = {
  "tokyo-night": tokyoNight,
  nord,
  "gruvbox-dark": gruvboxDark,
  atomone,
  aura,
  copilot,
  "github-dark": githubDark,
  "github-light": githubLight,
  "xcode-dark": xcodeDark,
  "xcode-light": xcodeLight,
};

const made = new Map<string, Extension>();

/** The syntax theme of an id; an id without a theme gives Atom One. */
export function editorThemeExtension(id: string): Extension {
  const preset = PRESETS[id];
  if (preset) return preset;
  const palette = PALETTES[id];
  if (!palette) return atomone;
  let theme = made.get(id);
  if (!theme) {
    theme = makeEditorTheme(palette);
    made.set(id, theme);
  }
  return theme;
}
