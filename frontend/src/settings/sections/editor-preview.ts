// Colours of the editor-theme preview in the Themes section, one set per editor theme, after the
// palette of the editor theme of the same id.

export interface PreviewColours {
  bg: string;
  fg: string;
  gutter: string;
  comment: string;
  keyword: string;
  string: string;
  func: string;
  addBg: string;
  delBg: string;
}

const c = (bg: string, fg: string, gutter: string, comment: string, keyword: string, string: string, func: string, addBg: string, delBg: string): PreviewColours => ({
  bg,
  fg,
  gutter,
  comment,
  keyword,
  string,
  func,
  addBg,
  delBg,
});

export const EDITOR_PREVIEW_COLOURS: Readonly<Record<string, PreviewColours>> = {
  kanagawa: c("#1f1f28", "#dcd7ba", "#54546d", "#727169", "#957fb8", "#98bb6c", "#7e9cd8", "#2b3328", "#43242b"),
  "kanagawa-lotus": c("#f2ecbc", "#545464", "#9e9b93", "#8a8980", "#624c83", "#6f894e", "#4d699b", "#dfe5c2", "#efd3cb"),
  "kanagawa-dragon": c("#181616", "#c5c9c5", "#625e5a", "#737c73", "#8992a7", "#8a9a7b", "#8ba4b0", "#2b3328", "#43242b"),
  "tokyo-night": c("#1a1b26", "#a9b1d6", "#3b4261", "#565f89", "#bb9af7", "#9ece6a", "#7aa2f7", "#20303b", "#37222c"),
  "catppuccin-mocha": c("#1e1e2e", "#cdd6f4", "#6c7086", "#7f849c", "#cba6f7", "#a6e3a1", "#89b4fa", "#2b3a33", "#3e2a36"),
  "catppuccin-latte": c("#eff1f5", "#4c4f69", "#9ca0b0", "#8c8fa1", "#8839ef", "#40a02b", "#1e66f5", "#d9ecd6", "#f4d3d9"),
  "rose-pine": c("#191724", "#e0def4", "#6e6a86", "#6e6a86", "#31748f", "#f6c177", "#ebbcba", "#233034", "#3a2431"),
  "rose-pine-dawn": c("#faf4ed", "#575279", "#9893a5", "#9893a5", "#286983", "#ea9d34", "#d7827e", "#e6eddc", "#f5dede"),
  everforest: c("#2d353b", "#d3c6aa", "#7a8478", "#859289", "#e67e80", "#a7c080", "#dbbc7f", "#3c4841", "#4c3743"),
  "everforest-light": c("#fdf6e3", "#5c6a72", "#a6b0a0", "#939f91", "#f85552", "#8da101", "#dfa000", "#f0f1d2", "#fbe3da"),
  dracula: c("#282a36", "#f8f8f2", "#6272a4", "#6272a4", "#ff79c6", "#f1fa8c", "#50fa7b", "#2d3f33", "#4a2b35"),
  "solarized-dark": c("#002b36", "#839496", "#586e75", "#586e75", "#859900", "#2aa198", "#268bd2", "#0b3a2e", "#3a1f27"),
  "solarized-light": c("#fdf6e3", "#657b83", "#93a1a1", "#93a1a1", "#859900", "#2aa198", "#268bd2", "#eaf0d0", "#f7dcd4"),
  nord: c("#2e3440", "#d8dee9", "#4c566a", "#616e88", "#81a1c1", "#a3be8c", "#88c0d0", "#3b4a42", "#4a3a42"),
  "gruvbox-dark": c("#282828", "#ebdbb2", "#7c6f64", "#928374", "#fb4934", "#b8bb26", "#fabd2f", "#32361a", "#3c1f1e"),
  atomone: c("#272c34", "#abb2bf", "#5c6370", "#5c6370", "#c678dd", "#98c379", "#61afef", "#2b3a30", "#42282c"),
  aura: c("#21202e", "#edecee", "#6d6d6d", "#6d6d6d", "#a277ff", "#61ffca", "#ffca85", "#1f3330", "#3b2433"),
  copilot: c("#0d1017", "#d4d4d4", "#5a6270", "#6a9955", "#569cd6", "#ce9178", "#dcdcaa", "#1d3326", "#3c1f24"),
  "github-dark": c("#0d1117", "#c9d1d9", "#6e7681", "#8b949e", "#ff7b72", "#a5d6ff", "#d2a8ff", "#12261e", "#25171c"),
  "github-light": c("#ffffff", "#24292f", "#8c959f", "#6e7781", "#cf222e", "#0a3069", "#8250df", "#e6ffec", "#ffebe9"),
  "xcode-dark": c("#1f1f24", "#ffffff", "#747478", "#6c7986", "#fc5fa3", "#fc6a5d", "#67b7a4", "#243a2f", "#45262a"),
  "xcode-light": c("#ffffff", "#000000", "#8c8c8c", "#5d6c79", "#ad3da4", "#d12f1b", "#326d74", "#e3f7e7", "#fce6e6"),
};

export function previewColours(editorThemeId: string): PreviewColours {
  return EDITOR_PREVIEW_COLOURS[editorThemeId] ?? (EDITOR_PREVIEW_COLOURS.atomone as PreviewColours);
}
