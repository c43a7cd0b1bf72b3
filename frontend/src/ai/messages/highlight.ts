// Highlighting of code cards with the editor's grammars: full parsers where the editor has one,
// the line-by-line legacy modes otherwise. Spans carry the editor's "tok-" classes, so the
// page's stylesheet colours them like the editor does. Nothing here evaluates code.
import { StringStream, type StreamParser } from "@codemirror/language";
import type { Parser } from "@lezer/common";
import { classHighlighter, highlightTree } from "@lezer/highlight";

export interface Token {
  text: string;
  /** Space-separated "tok-" classes; empty when unstyled. */
  cls: string;
}

const ALIASES: Record<string, string> = {
  javascript: "js", mjs: "js", cjs: "js",
  typescript: "ts",
  rs: "rust",
  py: "python",
  md: "markdown",
  htm: "html",
  "c++": "cpp", cxx: "cpp", cc: "cpp", hpp: "cpp", hxx: "cpp",
  h: "c",
  "c#": "csharp", cs: "csharp",
  kt: "kotlin", kts: "kotlin",
  "objective-c": "objectivec", objc: "objectivec", m: "objectivec",
  yml: "yaml",
  rb: "ruby", rake: "ruby", gemspec: "ruby", ru: "ruby",
  pl: "perl",
  hs: "haskell",
  docker: "dockerfile",
  conf: "nginx",
  patch: "diff",
};

/** The language a fence names, lower-cased and with its aliases resolved. */
export function normalizeLanguage(language: string): string {
  const lower = language.toLowerCase();
  return ALIASES[lower] ?? lower;
}

export type ShellKind = "bash" | "powershell" | "cmd";

const SHELLS: Record<string, ShellKind> = {
  bash: "bash", sh: "bash", zsh: "bash", shell: "bash", console: "bash", shellscript: "bash",
  powershell: "powershell", pwsh: "powershell", ps1: "powershell", ps: "powershell",
  cmd: "cmd", bat: "cmd", batch: "cmd",
};

export function shellKind(language: string): ShellKind | null {
  return SHELLS[language.toLowerCase()] ?? null;
}

export const SHELL_PROMPTS: Record<ShellKind, string> = { bash: "$", powershell: "PS>", cmd: ">" };

type Grammar = { kind: "tree"; parser: Parser } | { kind: "stream"; mode: StreamParser<unknown> };

const tree = (load: () => Promise<Parser>) => async (): Promise<Grammar> => ({ kind: "tree", parser: await load() });
const stream = (load: () => Promise<StreamParser<unknown>>) => async (): Promise<Grammar> => ({ kind: "stream", mode: await load() });
const clike = (pick: (m: typeof import("@codemirror/legacy-modes/mode/clike")) => StreamParser<unknown>) =>
  stream(async () => pick(await import("@codemirror/legacy-modes/mode/clike")));

const GRAMMARS: Record<string, () => Promise<Grammar>> = {
  js: tree(async () => (await import("@codemirror/lang-javascript")).javascript().language.parser),
  jsx: tree(async () => (await import("@codemirror/lang-javascript")).javascript({ jsx: true }).language.parser),
  ts: tree(async () => (await import("@codemirror/lang-javascript")).javascript({ typescript: true }).language.parser),
  tsx: tree(async () => (await import("@codemirror/lang-javascript")).javascript({ jsx: true, typescript: true }).language.parser),
  rust: tree(async () => (await import("@codemirror/lang-rust")).rust().language.parser),
  go: tree(async () => (await import("@codemirror/lang-go")).go().language.parser),
  python: tree(async () => (await import("@codemirror/lang-python")).python().language.parser),
  json: tree(async () => (await import("@codemirror/lang-json")).json().language.parser),
  html: tree(async () => (await import("@codemirror/lang-html")).html().language.parser),
  css: tree(async () => (await import("@codemirror/lang-css")).css().language.parser),
  markdown: tree(async () => (await import("@codemirror/lang-markdown")).markdown().language.parser),
  php: tree(async () => (await import("@codemirror/lang-php")).php().language.parser),
  c: clike((m) => m.c),
  cpp: clike((m) => m.cpp),
  java: clike((m) => m.java),
  csharp: clike((m) => m.csharp),
  kotlin: clike((m) => m.kotlin),
  scala: clike((m) => m.scala),
  objectivec: clike((m) => m.objectiveC),
  dart: clike((m) => m.dart),
  yaml: stream(async () => (await import("@codemirror/legacy-modes/mode/yaml")).yaml),
  toml: stream(async () => (await import("@codemirror/legacy-modes/mode/toml")).toml),
  ruby: stream(async () => (await import("@codemirror/legacy-modes/mode/ruby")).ruby),
  swift: stream(async () => (await import("@codemirror/legacy-modes/mode/swift")).swift),
  lua: stream(async () => (await import("@codemirror/legacy-modes/mode/lua")).lua),
  haskell: stream(async () => (await import("@codemirror/legacy-modes/mode/haskell")).haskell),
  perl: stream(async () => (await import("@codemirror/legacy-modes/mode/perl")).perl),
  r: stream(async () => (await import("@codemirror/legacy-modes/mode/r")).r),
  dockerfile: stream(async () => (await import("@codemirror/legacy-modes/mode/dockerfile")).dockerFile),
  nginx: stream(async () => (await import("@codemirror/legacy-modes/mode/nginx")).nginx),
  diff: stream(async () => (await import("@codemirror/legacy-modes/mode/diff")).diff),
};

/** Whether a (normalized) language has a grammar. */
export function isKnownLanguage(language: string): boolean {
  return Object.hasOwn(GRAMMARS, language);
}

// Loaded on first use and kept for the window's lifetime; a failed load counts as unknown.
const loaded = new Map<string, Promise<Grammar | null>>();

function grammarOf(language: string): Promise<Grammar | null> {
  let entry = loaded.get(language);
  if (!entry) {
    const load = GRAMMARS[language];
    entry = load
      ? load().catch((err: unknown) => {
          console.error("[ai] grammar failed to load", language, err);
          return null;
        })
      : Promise.resolve(null);
    loaded.set(language, entry);
  }
  return entry;
}

function treeTokens(text: string, parser: Parser): Token[] {
  const out: Token[] = [];
  let at = 0;
  highlightTree(parser.parse(text), classHighlighter, (from, to, cls) => {
    if (from > at) out.push({ text: text.slice(at, from), cls: "" });
    out.push({ text: text.slice(from, to), cls });
    at = to;
  });
  if (at < text.length) out.push({ text: text.slice(at), cls: "" });
  return out;
}

const LEGACY_STYLES: Record<string, string> = {
  variable: "variableName",
  def: "definition variableName",
  property: "propertyName",
  type: "typeName",
  builtin: "name",
  tag: "tagName",
  attribute: "attributeName",
  qualifier: "modifier",
  header: "heading",
};

/** The "tok-" classes of a legacy mode's style string. */
export function legacyClasses(style: string | null): string {
  if (!style) return "";
  const names = style
    .split(/[\s.]+/)
    .filter(Boolean)
    .map((s) => s.replace(/-?\d*$/, ""))
    .filter(Boolean)
    .flatMap((s) => (LEGACY_STYLES[s] ?? s).split(" "));
  return [...new Set(names)].map((n) => `tok-${n}`).join(" ");
}

/** Tokens of a text by a legacy mode, line by line; a throwing or stuck mode skips one character. */
export function streamTokens(text: string, mode: StreamParser<unknown>): Token[] {
  const out: Token[] = [];
  const push = (piece: string, cls: string) => {
    const last = out[out.length - 1];
    if (last && last.cls === cls) last.text += piece;
    else out.push({ text: piece, cls });
  };
  const state = mode.startState ? mode.startState(2) : null;
  const lines = text.split("\n");
  lines.forEach((line, i) => {
    if (i > 0) push("\n", "");
    if (line === "") {
      mode.blankLine?.(state, 2);
      return;
    }
    const s = new StringStream(line, 4, 2);
    while (!s.eol()) {
      const start = s.pos;
      s.start = start;
      let style: string | null = null;
      try {
        style = mode.token(s, state);
      } catch {
        s.pos = start;
      }
      if (s.pos <= start) {
        push(line.charAt(start), "");
        s.pos = start + 1;
        continue;
      }
      push(line.slice(start, s.pos), legacyClasses(style));
    }
  });
  return out;
}

/** The tokens of a text in a language; null when the language has no grammar. */
export async function highlightCode(text: string, language: string): Promise<Token[] | null> {
  const grammar = await grammarOf(language);
  if (!grammar) return null;
  return grammar.kind === "tree" ? treeTokens(text, grammar.parser) : streamTokens(text, grammar.mode);
}
