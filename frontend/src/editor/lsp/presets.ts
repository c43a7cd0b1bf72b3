// Language-server presets: the built-in servers and the user's custom ones.
import type { LspCustomServer } from "../../lib/prefs/schema";

export interface ServerPreset {
  id: string;
  name: string;
  command: string;
  args: string[];
  /** File-extension key → LSP language id. */
  languages: Record<string, string>;
  rootMarkers: string[];
  initializationOptions?: unknown;
  env?: Record<string, string>;
  maxMemoryMb?: number;
  /** How to install it on Debian; a server Debian does not package has only its documentation. */
  install?: { command?: string; docsUrl: string };
}

const npm = (pkg: string) => `npm install -g ${pkg}`;

const BUILTINS: ServerPreset[] = [
  {
    id: "typescript",
    name: "TypeScript",
    command: "typescript-language-server",
    args: ["--stdio"],
    languages: { ts: "typescript", tsx: "typescriptreact", js: "javascript", jsx: "javascriptreact" },
    rootMarkers: ["tsconfig.json", "jsconfig.json", "package.json"],
    initializationOptions: { maxTsServerMemory: 3072 },
    install: { command: npm("typescript-language-server typescript"), docsUrl: "https://github.com/typescript-language-server/typescript-language-server#installing" },
  },
  {
    id: "rust-analyzer",
    name: "Rust",
    command: "rust-analyzer",
    args: [],
    languages: { rs: "rust" },
    rootMarkers: ["Cargo.toml"],
    env: { CARGO_BUILD_JOBS: "2" },
    maxMemoryMb: 3072,
    initializationOptions: {
      cachePriming: { enable: false },
      lru: { capacity: 32 },
      checkOnSave: false,
      procMacro: { enable: false },
      cargo: { buildScripts: { enable: false } },
      diagnostics: { disabled: ["unresolved-proc-macro", "unresolved-macro-call"] },
    },
    install: { command: "rustup component add rust-analyzer", docsUrl: "https://rust-analyzer.github.io/book/installation.html" },
  },
  {
    id: "pyright",
    name: "Python",
    command: "pyright-langserver",
    args: ["--stdio"],
    languages: { py: "python" },
    rootMarkers: ["pyproject.toml", "setup.py", "requirements.txt", "Pipfile"],
    install: { command: npm("pyright"), docsUrl: "https://microsoft.github.io/pyright/#/installation" },
  },
  {
    id: "gopls",
    name: "Go",
    command: "gopls",
    args: [],
    languages: { go: "go" },
    rootMarkers: ["go.mod", "go.work"],
    install: { command: "go install golang.org/x/tools/gopls@latest", docsUrl: "https://go.dev/gopls/#installation" },
  },
  {
    id: "clangd",
    name: "C/C++",
    command: "clangd",
    args: [],
    languages: { c: "c", h: "c", cpp: "cpp", hpp: "cpp", cc: "cpp" },
    rootMarkers: ["compile_commands.json", "CMakeLists.txt", "Makefile", ".clangd"],
    install: { command: "sudo apt install clangd", docsUrl: "https://clangd.llvm.org/installation" },
  },
  {
    id: "zls",
    name: "Zig",
    command: "zls",
    args: [],
    languages: { zig: "zig" },
    rootMarkers: ["build.zig"],
    install: { docsUrl: "https://zigtools.org/zls/install/" },
  },
  {
    id: "lua-ls",
    name: "Lua",
    command: "lua-language-server",
    args: [],
    languages: { lua: "lua" },
    rootMarkers: [".luarc.json", ".luarc.jsonc"],
    install: { docsUrl: "https://luals.github.io/#install" },
  },
  {
    id: "ruby-lsp",
    name: "Ruby",
    command: "ruby-lsp",
    args: [],
    languages: { rb: "ruby" },
    rootMarkers: ["Gemfile"],
    install: { command: "gem install ruby-lsp", docsUrl: "https://shopify.github.io/ruby-lsp/#usage" },
  },
  {
    id: "intelephense",
    name: "PHP",
    command: "intelephense",
    args: ["--stdio"],
    languages: { php: "php" },
    rootMarkers: ["composer.json"],
    install: { command: npm("intelephense"), docsUrl: "https://intelephense.com/" },
  },
  {
    id: "yaml-ls",
    name: "YAML",
    command: "yaml-language-server",
    args: ["--stdio"],
    languages: { yaml: "yaml", yml: "yaml" },
    rootMarkers: [".git"],
    install: { command: npm("yaml-language-server"), docsUrl: "https://github.com/redhat-developer/yaml-language-server#installation" },
  },
  {
    id: "bash-ls",
    name: "Shell",
    command: "bash-language-server",
    args: ["start"],
    languages: { sh: "shellscript", bash: "shellscript", zsh: "shellscript" },
    rootMarkers: [".git"],
    install: { command: npm("bash-language-server"), docsUrl: "https://github.com/bash-lsp/bash-language-server#installation" },
  },
  {
    id: "json-ls",
    name: "JSON",
    command: "vscode-json-language-server",
    args: ["--stdio"],
    languages: { json: "json" },
    rootMarkers: [".git"],
    install: { command: npm("vscode-langservers-extracted"), docsUrl: "https://github.com/hrsh7th/vscode-langservers-extracted" },
  },
  {
    id: "css-ls",
    name: "CSS",
    command: "vscode-css-language-server",
    args: ["--stdio"],
    languages: { css: "css", scss: "scss", less: "less" },
    rootMarkers: ["package.json", ".git"],
    install: { command: npm("vscode-langservers-extracted"), docsUrl: "https://github.com/hrsh7th/vscode-langservers-extracted" },
  },
  {
    id: "html-ls",
    name: "HTML",
    command: "vscode-html-language-server",
    args: ["--stdio"],
    languages: { html: "html" },
    rootMarkers: ["package.json", ".git"],
    install: { command: npm("vscode-langservers-extracted"), docsUrl: "https://github.com/hrsh7th/vscode-langservers-extracted" },
  },
  {
    id: "svelte-ls",
    name: "Svelte",
    command: "svelteserver",
    args: ["--stdio"],
    languages: { svelte: "svelte" },
    rootMarkers: ["svelte.config.js", "package.json"],
    install: { command: npm("svelte-language-server"), docsUrl: "https://github.com/sveltejs/language-tools/tree/master/packages/language-server" },
  },
  {
    id: "vue-ls",
    name: "Vue",
    command: "vue-language-server",
    args: ["--stdio"],
    languages: { vue: "vue" },
    rootMarkers: ["vite.config.ts", "vite.config.js", "package.json"],
    install: { command: npm("@vue/language-server"), docsUrl: "https://github.com/vuejs/language-tools" },
  },
  {
    id: "sourcekit",
    name: "Swift",
    command: "sourcekit-lsp",
    args: [],
    languages: { swift: "swift" },
    rootMarkers: ["Package.swift"],
    install: { docsUrl: "https://github.com/swiftlang/sourcekit-lsp#getting-started" },
  },
];

export const BUILTIN_PRESETS: readonly ServerPreset[] = Object.freeze(BUILTINS);

/** A stored custom server with only the fields a custom server has. */
function customPreset(s: LspCustomServer): ServerPreset | null {
  if (!s || typeof s.id !== "string" || typeof s.command !== "string") return null;
  return {
    id: s.id,
    name: typeof s.name === "string" ? s.name : s.command,
    command: s.command,
    args: Array.isArray(s.args) ? s.args.filter((a) => typeof a === "string") : [],
    languages: s.languages && typeof s.languages === "object" ? { ...s.languages } : {},
    rootMarkers: Array.isArray(s.rootMarkers) ? s.rootMarkers.filter((m) => typeof m === "string") : [],
  };
}

/** The built-ins, then the custom servers: a custom server never takes a built-in's extension. */
export function allServerPresets(customServers: readonly LspCustomServer[] | null | undefined): ServerPreset[] {
  return [...BUILTIN_PRESETS, ...(customServers ?? []).map(customPreset).filter((p): p is ServerPreset => p !== null)];
}

export function presetForLanguage(languageKey: string, customServers: readonly LspCustomServer[] | null | undefined): ServerPreset | null {
  if (!languageKey) return null;
  return allServerPresets(customServers).find((p) => Object.hasOwn(p.languages, languageKey)) ?? null;
}

export function rootMarkersOf(preset: ServerPreset): string[] {
  return preset.rootMarkers.length > 0 ? preset.rootMarkers : [".git"];
}

/** The session key: preset id, U+0000, root. */
export function sessionKey(presetId: string, root: string): string {
  return `${presetId}\u0000${root}`;
}
