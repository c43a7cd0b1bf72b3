// File and folder icons from the Catppuccin icon set: a name picks the icon, the set itself loads
// once, on first use, as its own chunk.
import { useEffect, useState } from "react";
import { cn } from "../lib/utils";

type IconSet = Record<string, { body: string; width?: number; height?: number }>;

const BY_NAME: Record<string, string> = {
  "package.json": "package-json",
  "package-lock.json": "npm-lock",
  ".npmrc": "npm",
  ".npmignore": "npm-ignore",
  "pnpm-lock.yaml": "pnpm-lock",
  "yarn.lock": "yarn-lock",
  "bun.lockb": "bun-lock",
  "cargo.toml": "cargo",
  "cargo.lock": "cargo-lock",
  "go.mod": "go-mod",
  "go.sum": "go-mod",
  "tsconfig.json": "typescript-config",
  "jsconfig.json": "javascript-config",
  "dockerfile": "docker",
  "docker-compose.yml": "docker-compose",
  "docker-compose.yaml": "docker-compose",
  "compose.yml": "docker-compose",
  "compose.yaml": "docker-compose",
  ".dockerignore": "docker-ignore",
  ".gitignore": "git",
  ".gitattributes": "git",
  ".gitmodules": "git",
  ".editorconfig": "editorconfig",
  ".env": "env",
  ".envrc": "envrc",
  "makefile": "makefile",
  "gnumakefile": "makefile",
  "cmakelists.txt": "cmake",
  "meson.build": "meson",
  "license": "license",
  "license.md": "license",
  "license.txt": "license",
  "copying": "license",
  "readme": "readme",
  "readme.md": "readme",
  "changelog.md": "changelog",
  "contributing.md": "contributing",
  "code_of_conduct.md": "code-of-conduct",
  "codeowners": "codeowners",
  ".prettierrc": "prettier",
  ".prettierignore": "prettier-ignore",
  ".eslintignore": "eslint-ignore",
  "eslint.config.js": "eslint",
  "eslint.config.mjs": "eslint",
  ".eslintrc": "eslint",
  ".eslintrc.json": "eslint",
  "vite.config.ts": "vite",
  "vite.config.js": "vite",
  "vitest.config.ts": "vitest",
  "tailwind.config.js": "tailwind",
  "tailwind.config.ts": "tailwind",
  "postcss.config.js": "postcss",
  "robots.txt": "robots",
  "favicon.ico": "favicon",
  "todo.md": "todo",
  "justfile": "just",
  "pyproject.toml": "python-config",
  "requirements.txt": "python-config",
  "uv.lock": "uv",
  "poetry.lock": "poetry-lock",
  "gemfile": "ruby-gem",
  "gemfile.lock": "ruby-gem-lock",
  "build.gradle": "gradle",
  "pom.xml": "maven",
  "flake.nix": "nix",
  "flake.lock": "nix-lock",
  ".pre-commit-config.yaml": "pre-commit",
  "nginx.conf": "nginx",
};

const BY_EXT: Record<string, string> = {
  ts: "typescript",
  mts: "typescript",
  cts: "typescript",
  "d.ts": "typescript-def",
  tsx: "typescript-react",
  "test.ts": "typescript-test",
  "spec.ts": "typescript-test",
  js: "javascript",
  mjs: "javascript",
  cjs: "javascript",
  jsx: "javascript-react",
  "test.js": "javascript-test",
  "test.mjs": "javascript-test",
  "js.map": "javascript-map",
  json: "json",
  jsonc: "json",
  json5: "json",
  md: "markdown",
  markdown: "markdown",
  mdx: "markdown-mdx",
  txt: "text",
  py: "python",
  pyc: "python-compiled",
  rs: "rust",
  go: "go",
  c: "c",
  h: "c-header",
  cc: "cpp",
  cpp: "cpp",
  cxx: "cpp",
  hpp: "cpp-header",
  hh: "cpp-header",
  hxx: "cpp-header",
  cs: "csharp",
  java: "java",
  jar: "java-jar",
  kt: "kotlin",
  kts: "kotlin",
  swift: "swift",
  rb: "ruby",
  php: "php",
  lua: "lua",
  dart: "dart",
  scala: "scala",
  hs: "haskell",
  ex: "elixir",
  exs: "elixir",
  erl: "erlang",
  clj: "clojure",
  ml: "ocaml",
  zig: "zig",
  nim: "nim",
  jl: "julia",
  r: "r",
  pl: "perl",
  sh: "bash",
  bash: "bash",
  zsh: "bash",
  fish: "bash",
  ps1: "powershell",
  bat: "batch",
  cmd: "batch",
  html: "html",
  htm: "html",
  css: "css",
  scss: "sass",
  sass: "sass",
  less: "less",
  vue: "vue",
  svelte: "svelte",
  astro: "astro",
  yaml: "yaml",
  yml: "yaml",
  toml: "toml",
  xml: "xml",
  ini: "config",
  cfg: "config",
  conf: "config",
  properties: "properties",
  csv: "csv",
  sql: "database",
  db: "database",
  sqlite: "database",
  graphql: "graphql",
  gql: "graphql",
  proto: "proto",
  diff: "diff",
  patch: "diff",
  log: "log",
  lock: "lock",
  pdf: "pdf",
  svg: "svg",
  png: "image",
  jpg: "image",
  jpeg: "image",
  gif: "image",
  webp: "image",
  bmp: "image",
  ico: "favicon",
  avif: "image",
  mp3: "audio",
  wav: "audio",
  ogg: "audio",
  flac: "audio",
  mp4: "video",
  webm: "video",
  mov: "video",
  mkv: "video",
  zip: "zip",
  gz: "zip",
  tgz: "zip",
  tar: "zip",
  xz: "zip",
  "7z": "zip",
  exe: "exe",
  wasm: "web-assembly",
  ttf: "font",
  otf: "font",
  woff: "font",
  woff2: "font",
  pem: "certificate",
  crt: "certificate",
  key: "key",
  tf: "terraform",
  nix: "nix",
  tex: "latex",
  ipynb: "jupyter",
  vim: "vim",
  http: "http",
  env: "env",
  docx: "ms-word",
  xlsx: "ms-excel",
  pptx: "ms-powerpoint",
  drawio: "drawio",
  mermaid: "mermaid",
  mmd: "mermaid",
  typ: "typst",
  prisma: "prisma",
};

const FOLDERS: Record<string, string> = {
  src: "src",
  source: "src",
  lib: "lib",
  libs: "lib",
  test: "tests",
  tests: "tests",
  __tests__: "tests",
  spec: "tests",
  e2e: "tests",
  docs: "docs",
  doc: "docs",
  dist: "dist",
  build: "dist",
  out: "dist",
  node_modules: "node",
  ".git": "git",
  ".github": "github",
  ".gitlab": "gitlab",
  ".vscode": "vscode",
  ".idea": "intellij",
  scripts: "scripts",
  script: "scripts",
  bin: "command",
  config: "config",
  configs: "config",
  ".config": "config",
  public: "public",
  static: "public",
  assets: "assets",
  images: "images",
  img: "images",
  icons: "images",
  fonts: "fonts",
  styles: "styles",
  css: "styles",
  components: "components",
  hooks: "hooks",
  utils: "utils",
  util: "utils",
  helpers: "utils",
  types: "types",
  typings: "types",
  api: "api",
  server: "server",
  client: "client",
  app: "app",
  core: "core",
  shared: "shared",
  common: "shared",
  packages: "packages",
  plugins: "plugins",
  examples: "examples",
  example: "examples",
  templates: "templates",
  views: "views",
  layouts: "layouts",
  routes: "routes",
  middleware: "middleware",
  controllers: "controllers",
  database: "database",
  db: "database",
  migrations: "database",
  locales: "locales",
  i18n: "locales",
  themes: "themes",
  theme: "themes",
  tmp: "temp",
  temp: "temp",
  coverage: "coverage",
  benchmark: "benchmark",
  bench: "benchmark",
  mocks: "mocks",
  __mocks__: "mocks",
  fixtures: "mocks",
  cmake: "config",
  include: "include",
  workflows: "workflows",
  ".husky": "husky",
  docker: "docker",
  security: "security",
  private: "private",
  audio: "audio",
  video: "video",
  ".devcontainer": "devcontainer",
  debug: "debug",
  download: "download",
  downloads: "download",
};

/** The icon of a file by its name. */
export function fileIconName(name: string): string {
  const lower = name.toLowerCase();
  const own = BY_NAME[lower];
  if (own) return own;
  if (lower.startsWith(".env.")) return "env";
  if (lower.startsWith("dockerfile")) return "docker";
  // The longest known extension wins: "a.test.ts" before "a.ts".
  for (let i = lower.indexOf("."); i >= 0; i = lower.indexOf(".", i + 1)) {
    const ext = BY_EXT[lower.slice(i + 1)];
    if (ext && i > 0) return ext;
    if (ext && i === 0 && !lower.slice(1).includes(".")) return ext;
  }
  return "file";
}

/** The icon of a folder by its name and whether it is open; an unknown name gets the plain folder. */
export function folderIconName(name: string, open: boolean): string {
  const own = FOLDERS[name.toLowerCase()];
  if (!own) return open ? "folder-open" : "folder";
  return open ? `folder-${own}-open` : `folder-${own}`;
}

let loading: Promise<IconSet> | null = null;
let loaded: IconSet | null = null;

function loadIcons(): Promise<IconSet> {
  loading ??= import("@iconify-json/catppuccin/icons.json").then((m) => {
    const data = (m as { default?: { icons: IconSet } }).default ?? (m as unknown as { icons: IconSet });
    loaded = data.icons;
    return loaded;
  });
  return loading;
}

function useIconSet(): IconSet | null {
  const [set, setSet] = useState<IconSet | null>(loaded);
  useEffect(() => {
    if (set) return;
    let live = true;
    loadIcons().then(
      (icons) => live && setSet(icons),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [set]);
  return set;
}

export function CatppuccinIcon({ icon, size = 16, className }: { icon: string; size?: number; className?: string }) {
  const set = useIconSet();
  const found = set ? (set[icon] ?? set[icon.startsWith("folder") ? "folder" : "file"]) : undefined;
  return (
    <svg
      aria-hidden
      data-icon={icon}
      width={size}
      height={size}
      viewBox={`0 0 ${found?.width ?? 16} ${found?.height ?? 16}`}
      className={cn("shrink-0", className)}
      // The bodies come from the icon package bundled with the app, never from outside.
      dangerouslySetInnerHTML={{ __html: found?.body ?? "" }}
    />
  );
}

export function FileTypeIcon({ name, size, className }: { name: string; size?: number; className?: string }) {
  return <CatppuccinIcon icon={fileIconName(name)} size={size} className={className} />;
}

export function FolderIcon({ name, open, size, className }: { name: string; open: boolean; size?: number; className?: string }) {
  return <CatppuccinIcon icon={folderIconName(name, open)} size={size} className={className} />;
}
