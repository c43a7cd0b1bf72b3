// What every CodeMirror view of the page shares: indentation, search at the top, the lint set-up,
// tooltip, completion-icon and diagnostic styles, and the chrome that follows the UI theme.
import { indentUnit } from "@codemirror/language";
import { lintGutter } from "@codemirror/lint";
import { search } from "@codemirror/search";
import { Compartment, EditorState, type Extension } from "@codemirror/state";
import { EditorView, tooltips } from "@codemirror/view";
import { BASE_MONO_STACK } from "../appearance/fonts";

const MONO = `var(--workspace-mono-family, ${BASE_MONO_STACK})`;
const fg = (pct: number) => `color-mix(in oklab, var(--foreground) ${pct}%, transparent)`;

export const ICON_GROUPS: Record<string, string[]> = {
  fn: ["function", "method", "constructor"],
  val: ["variable", "property", "field"],
  type: ["class", "struct", "enum", "enummember", "event"],
  iface: ["interface", "type", "typeparameter", "namespace", "module"],
  misc: ["keyword", "constant", "snippet", "text", "unit", "value", "operator", "reference", "file", "folder", "color"],
};
const ICON_COLORS: Record<string, [string, string]> = {
  fn: ["#8a7bb8", "#b3a6d9"],
  val: ["#6889b8", "#93b0d6"],
  type: ["#b3925f", "#d1b285"],
  iface: ["#5f9e96", "#8ec4bc"],
  misc: ["#848a93", "#9aa0a8"],
};
// One mask per group: a rounded square with a letter-like notch is enough to tell groups apart.
const ICON_MASK: Record<string, string> = {
  fn: "M3 2h10l-1 4H8l-1 8H4l1-8H2z",
  val: "M2 3h3l3 8 3-8h3l-5 11H7z",
  type: "M3 2h10v3H9.5v9h-3V5H3z",
  iface: "M2 2h12v12H2zm3 3v6h6V5z",
  misc: "M8 2a6 6 0 110 12A6 6 0 018 2z",
};
const maskUrl = (d: string) => `url("data:image/svg+xml,${encodeURIComponent(`<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16'><path d='${d}'/></svg>`)}")`;

const DIAG: Record<string, [string, string]> = {
  error: ["var(--destructive)", "var(--destructive)"],
  warning: ["#b45309", "#fbbf24"],
  info: ["#2563eb", "#60a5fa"],
  hint: ["#6b7280", "#9ca3af"],
};

function modeStyles(mode: "light" | "dark"): Extension {
  const i = mode === "light" ? 0 : 1;
  const spec: Record<string, Record<string, string>> = {};
  for (const [group, kinds] of Object.entries(ICON_GROUPS)) {
    for (const kind of kinds) {
      spec[`&${mode} .cm-completionIcon-${kind}`] = { backgroundColor: ICON_COLORS[group]![i]!, maskImage: maskUrl(ICON_MASK[group]!) };
    }
  }
  for (const [severity, colors] of Object.entries(DIAG)) {
    const color = colors[i]!;
    // Longhands: WebKit drops the whole shorthand when it carries a thickness.
    spec[`&${mode} .cm-lintRange-${severity}`] = {
      backgroundImage: "none",
      textDecorationLine: "underline",
      textDecorationStyle: "wavy",
      textDecorationColor: color,
      textDecorationThickness: "1px",
      textUnderlineOffset: "4px",
      textDecorationSkipInk: "none",
    };
    spec[`&${mode} .cm-diagnostic-${severity}`] = { borderLeft: `3px solid ${color}` };
  }
  return EditorView.baseTheme(spec);
}

const tooltipStyles = EditorView.baseTheme({
  ".cm-tooltip": {
    backgroundColor: "color-mix(in oklab, var(--popover) 94%, transparent)",
    color: "var(--popover-foreground)",
    border: "1px solid var(--border)",
    borderRadius: "8px",
    boxShadow: "0 1px 2px rgba(0,0,0,.12), 0 8px 24px rgba(0,0,0,.18)",
    backdropFilter: "blur(12px)",
    overflow: "hidden",
    animation: "tavro-cm-tooltip-in var(--dur-fast, 120ms) ease-out",
  },
  "@keyframes tavro-cm-tooltip-in": {
    from: { transform: "scale(0.98) translateY(2px)", opacity: "0" },
    to: { transform: "none", opacity: "1" },
  },
  ".cm-tooltip .documentation": {
    padding: "8px 10px",
    maxWidth: "420px",
    maxHeight: "320px",
    overflowY: "auto",
    fontSize: "12px",
    lineHeight: "1.55",
  },
  ".cm-tooltip .documentation p": { margin: "0 0 6px" },
  ".cm-tooltip .documentation p:last-child": { marginBottom: "0" },
  ".cm-tooltip .documentation h1, .cm-tooltip .documentation h2, .cm-tooltip .documentation h3, .cm-tooltip .documentation h4": {
    fontSize: "12px",
    fontWeight: "600",
    margin: "6px 0 4px",
  },
  ".cm-tooltip .documentation ul, .cm-tooltip .documentation ol": { paddingLeft: "18px", margin: "4px 0" },
  ".cm-tooltip .documentation code": { fontFamily: MONO, fontSize: "11px", background: "var(--muted)", borderRadius: "4px", padding: "0 3px" },
  ".cm-tooltip .documentation pre": { fontFamily: MONO, fontSize: "11px", background: "var(--muted)", borderRadius: "6px", padding: "6px 8px", margin: "4px 0", overflowX: "auto" },
  ".cm-tooltip .documentation pre code": { background: "transparent", padding: "0" },
  ".cm-tooltip.cm-tooltip-autocomplete > ul": { fontFamily: MONO, fontSize: "12px", maxHeight: "246px", minWidth: "220px", maxWidth: "460px" },
  ".cm-tooltip.cm-tooltip-autocomplete > ul > li": { display: "flex", alignItems: "center", gap: "6px", padding: "3px 6px", borderRadius: "5px" },
  ".cm-tooltip-autocomplete ul li[aria-selected]": { background: "var(--accent)", color: "var(--accent-foreground)" },
  ".cm-completionMatchedText": { color: "var(--primary)", fontWeight: "600", textDecoration: "none" },
  ".cm-completionDetail": { marginLeft: "auto", fontSize: "10.5px", color: "var(--muted-foreground)", maxWidth: "40%", overflow: "hidden", textOverflow: "ellipsis", fontStyle: "normal" },
  ".cm-completionIcon": { width: "14px", height: "14px", padding: "0", flexShrink: "0", maskSize: "14px 14px", maskRepeat: "no-repeat", opacity: "1" },
  ".cm-completionIcon::after": { content: "''" },
  ".cm-diagnostic": { fontSize: "12px", padding: "6px 10px" },
  ".cm-diagnostic + .cm-diagnostic": { borderTop: "1px solid var(--border)" },
  ".cm-diagnosticSource": { fontSize: "10px", color: "var(--muted-foreground)" },
  ".cm-lsp-rename-panel": { display: "flex", gap: "6px", padding: "6px 8px", background: "var(--popover)", borderTop: "1px solid var(--border)" },
  ".cm-lsp-rename-input": { fontFamily: MONO, fontSize: "12px", background: "var(--muted)", borderRadius: "6px", border: "0", padding: "3px 8px", color: "inherit", flex: "1" },
  ".cm-lsp-link": { textDecoration: "underline", textUnderlineOffset: "2.5px", color: "var(--primary)", cursor: "pointer" },
  ".cm-lsp-highlight-text, .cm-lsp-highlight-read": { backgroundColor: fg(10) },
  ".cm-lsp-highlight-write": { backgroundColor: fg(16) },
  ".cm-tooltip ::-webkit-scrollbar": { width: "8px", height: "8px" },
  ".cm-tooltip ::-webkit-scrollbar-thumb": { background: fg(20), borderRadius: "8px" },
});

const chrome = EditorView.theme({
  "&, &.cm-focused": { backgroundColor: "transparent", color: "var(--foreground)", outline: "none", padding: "8px 0 0" },
  ".cm-scroller": {
    fontFamily: MONO,
    fontWeight: "var(--workspace-mono-weight, 400)",
    fontSize: "calc(13px * var(--app-zoom, 1))",
    lineHeight: "1.55",
  },
  ".cm-content": { backgroundColor: "transparent" },
  ".cm-gutters": { backgroundColor: "transparent", border: "none", color: "var(--muted-foreground)" },
  ".cm-gutter": { backgroundColor: "transparent" },
  ".cm-gutter-lint": { width: "0px" },
  ".cm-lineNumbers": { opacity: "0.55" },
  ".cm-foldGutter": { width: "10px", opacity: "0.5" },
  ".cm-activeLine": { backgroundColor: fg(4), borderTopRightRadius: "5px", borderBottomRightRadius: "5px" },
  ".cm-activeLineGutter": { borderTopLeftRadius: "5px", borderBottomLeftRadius: "5px" },
  ".cm-cursor, .cm-dropCursor": { borderLeftColor: "var(--foreground)" },
  "&.cm-focused .cm-fat-cursor": { background: fg(35), outline: `1px solid ${fg(55)}` },
  ".cm-fat-cursor": { background: "transparent", outline: `1px solid ${fg(35)}` },
  "& .cm-selectionBackground, &.cm-focused .cm-selectionBackground, & .cm-content ::selection": { backgroundColor: `${fg(18)} !important` },
  ".cm-panels": { backgroundColor: "var(--popover)", color: "var(--popover-foreground)", borderColor: "var(--border)" },
  ".cm-panels.cm-panels-top": { borderBottom: "1px solid var(--border)" },
});

export const editorBaseExtensions: readonly Extension[] = Object.freeze([
  indentUnit.of("  "),
  EditorState.tabSize.of(2),
  search({ top: true }),
  // Tooltips live in the page's body: no panel or pane around the editor clips them.
  tooltips({ parent: document.body }),
  lintGutter(),
  tooltipStyles,
  modeStyles("light"),
  modeStyles("dark"),
  chrome,
]);

/** The slots an editor switches while it lives. */
export function editorSlots() {
  return { vim: new Compartment(), wrap: new Compartment(), language: new Compartment(), lsp: new Compartment(), theme: new Compartment() };
}
