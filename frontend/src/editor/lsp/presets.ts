// Language-server presets: the built-in servers and the user's custom ones.
import type { LspCustomServer } from "../../lib/prefs/schema";

/** A custom server's fields (`languages`: file-extension key → LSP language id), and a built-in's extras. */
export interface ServerPreset extends LspCustomServer {
  initializationOptions?: unknown;
  env?: Record<string, string>;
  maxMemoryMb?: number;
  /** How to install it on Debian; a server Debian does not package has only its documentation. */
  install?: { command?: string; docsUrl: string };
}

const npm = (pkg: string) => `npm install -g ${pkg}`;

/** A server npm installs, spoken to over stdio. */
function npmStdio(id: string, name: string, command: string, languages: Record<string, string>, rootMarkers: string[], pkg: string, docsUrl: string): ServerPreset {
  return { id, name, command, args: ["--stdio"], languages, rootMarkers, install: { command: npm(pkg), docsUrl } };
}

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
  npmStdio("pyright", "Python", "pyright-langserver", { py: "python" }, ["pyproject.toml", "setup.py", "requirements.txt", "Pipfile"], "pyright", "https://microsoft.github.io/pyright/#/installation"),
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
  npmStdio("intelephense", "PHP", "intelephense", { php: "php" }, ["composer.json"], "intelephense", "https://intelephense.com/"),
  npmStdio("yaml-ls", "YAML", "yaml-language-server", { yaml: "yaml", yml: "yaml" }, [".git"], "yaml-language-server", "https://github.com/redhat-developer/yaml-language-server#installation"),
  {
    id: "bash-ls",
    name: "Shell",
    command: "bash-language-server",
    args: ["start"],
    languages: { sh: "shellscript", bash: "shellscript", zsh: "shellscript" },
    rootMarkers: [".git"],
    install: { command: npm("bash-language-server"), docsUrl: "https://github.com/bash-lsp/bash-language-server#installation" },
  },
  npmStdio("json-ls", "JSON", "vscode-json-language-server", { json: "json" }, [".git"], "vscode-langservers-extracted", "https://github.com/hrsh7th/vscode-langservers-extracted"),
  npmStdio("css-ls", "CSS", "vscode-css-language-server", { css: "css", scss: "scss", less: "less" }, ["package.json", ".git"], "vscode-langservers-extracted", "https://github.com/hrsh7th/vscode-langservers-extracted"),
  npmStdio("html-ls", "HTML", "vscode-html-language-server", { html: "html" }, ["package.json", ".git"], "vscode-langservers-extracted", "https://github.com/hrsh7th/vscode-langservers-extracted"),
  npmStdio("svelte-ls", "Svelte", "svelteserver", { svelte: "svelte" }, ["svelte.config.js", "package.json"], "svelte-language-server", "https://github.com/sveltejs/language-tools/tree/master/packages/language-server"),
  npmStdio("vue-ls", "Vue", "vue-language-server", { vue: "vue" }, ["vite.config.ts", "vite.config.js", "package.json"], "@vue/language-server", "https://github.com/vuejs/language-tools"),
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
