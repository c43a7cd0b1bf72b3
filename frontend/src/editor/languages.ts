// File languages: which name or extension selects which language, loaded on first use.
import { type Extension } from "@codemirror/state";
import { StreamLanguage, type StreamParser } from "@codemirror/language";

export interface LoadedLanguage {
  ext: Extension;
  name: string;
  /** The row's first extension: the language id the editor hands on ("ts", "py", ...). */
  id: string;
}

interface Row {
  name: string;
  exts: string[];
  names?: string[];
  selectable?: boolean;
  load: () => Promise<Extension>;
}

const stream = (load: () => Promise<StreamParser<unknown>>) => async () => StreamLanguage.define(await load());

export const LANGUAGES: readonly Row[] = [
  { name: "JavaScript", exts: ["js", "cjs", "mjs"], selectable: true, load: async () => (await import("@codemirror/lang-javascript")).javascript() },
  { name: "TypeScript", exts: ["ts", "cts", "mts"], selectable: true, load: async () => (await import("@codemirror/lang-javascript")).javascript({ typescript: true }) },
  { name: "JavaScript React", exts: ["jsx"], selectable: true, load: async () => (await import("@codemirror/lang-javascript")).javascript({ jsx: true }) },
  { name: "TypeScript React", exts: ["tsx"], selectable: true, load: async () => (await import("@codemirror/lang-javascript")).javascript({ jsx: true, typescript: true }) },
  { name: "Rust", exts: ["rs"], selectable: true, load: async () => (await import("@codemirror/lang-rust")).rust() },
  { name: "Go", exts: ["go"], selectable: true, load: async () => (await import("@codemirror/lang-go")).go() },
  { name: "Python", exts: ["py"], selectable: true, load: async () => (await import("@codemirror/lang-python")).python() },
  { name: "JSON", exts: ["json", "jsonc", "json5"], names: [".eslintrc", ".babelrc", ".prettierrc"], selectable: true, load: async () => (await import("@codemirror/lang-json")).json() },
  { name: "SQL", exts: ["sql"], selectable: true, load: stream(async () => (await import("@codemirror/legacy-modes/mode/sql")).standardSQL) },
  { name: "PostgreSQL", exts: ["psql", "pgsql"], load: stream(async () => (await import("@codemirror/legacy-modes/mode/sql")).pgSQL) },
  { name: "MySQL", exts: ["mysql"], load: stream(async () => (await import("@codemirror/legacy-modes/mode/sql")).mySQL) },
  { name: "SQLite", exts: ["sqlite"], load: stream(async () => (await import("@codemirror/legacy-modes/mode/sql")).sqlite) },
  { name: "MariaDB", exts: ["mariadb"], load: stream(async () => (await import("@codemirror/legacy-modes/mode/sql")).mariaDB) },
  { name: "MSSQL", exts: ["mssql"], load: stream(async () => (await import("@codemirror/legacy-modes/mode/sql")).msSQL) },
  { name: "PL/SQL", exts: ["plsql"], load: stream(async () => (await import("@codemirror/legacy-modes/mode/sql")).plSQL) },
  { name: "Markdown", exts: ["md", "markdown"], selectable: true, load: async () => (await import("@codemirror/lang-markdown")).markdown() },
  { name: "HTML", exts: ["html", "htm", "svelte", "twig"], selectable: true, load: async () => (await import("@codemirror/lang-html")).html() },
  { name: "Astro", exts: ["astro"], load: async () => (await import("@codemirror/lang-html")).html({ selfClosingTags: true }) },
  { name: "CSS", exts: ["css"], selectable: true, load: async () => (await import("@codemirror/lang-css")).css() },
  { name: "Vue", exts: ["vue"], load: async () => (await import("@codemirror/lang-vue")).vue() },
  { name: "PHP", exts: ["php"], load: async () => (await import("@codemirror/lang-php")).php({ plain: true }) },
  { name: "C", exts: ["c", "h"], selectable: true, load: stream(async () => (await import("@codemirror/legacy-modes/mode/clike")).c) },
  { name: "C++", exts: ["cpp", "cc", "cxx", "hpp", "hxx"], selectable: true, load: stream(async () => (await import("@codemirror/legacy-modes/mode/clike")).cpp) },
  { name: "C#", exts: ["cs"], selectable: true, load: stream(async () => (await import("@codemirror/legacy-modes/mode/clike")).csharp) },
  { name: "Java", exts: ["java"], selectable: true, load: stream(async () => (await import("@codemirror/legacy-modes/mode/clike")).java) },
  { name: "Kotlin", exts: ["kt", "kts"], selectable: true, load: stream(async () => (await import("@codemirror/legacy-modes/mode/clike")).kotlin) },
  { name: "Scala", exts: ["scala", "sc"], load: stream(async () => (await import("@codemirror/legacy-modes/mode/clike")).scala) },
  { name: "Swift", exts: ["swift"], selectable: true, load: stream(async () => (await import("@codemirror/legacy-modes/mode/swift")).swift) },
  {
    name: "Ruby",
    exts: ["rb", "rake", "gemspec", "ru"],
    names: ["gemfile", "rakefile", "podfile", "fastfile", "guardfile", "brewfile"],
    selectable: true,
    load: stream(async () => (await import("@codemirror/legacy-modes/mode/ruby")).ruby),
  },
  { name: "Shell", exts: ["sh", "bash", "zsh"], selectable: true, load: stream(async () => (await import("@codemirror/legacy-modes/mode/shell")).shell) },
  { name: "TOML", exts: ["toml"], selectable: true, load: stream(async () => (await import("@codemirror/legacy-modes/mode/toml")).toml) },
  { name: "YAML", exts: ["yaml", "yml"], names: ["pubspec.yaml", "pubspec.lock", "analysis_options.yaml"], selectable: true, load: stream(async () => (await import("@codemirror/legacy-modes/mode/yaml")).yaml) },
  { name: "Dockerfile", exts: ["dockerfile"], names: ["dockerfile", "dockerfile.dev"], load: stream(async () => (await import("@codemirror/legacy-modes/mode/dockerfile")).dockerFile) },
  { name: "LaTeX", exts: ["tex", "latex", "sty", "cls"], load: stream(async () => (await import("@codemirror/legacy-modes/mode/stex")).stex) },
  { name: "Dart", exts: ["dart"], load: stream(async () => (await import("@codemirror/legacy-modes/mode/clike")).dart) },
  { name: "Visual Basic", exts: ["vb"], load: stream(async () => (await import("@codemirror/legacy-modes/mode/vb")).vb) },
  {
    name: "XML",
    exts: ["xml", "iml", "xsd", "xsl", "xslt", "svg", "plist", "csproj", "props", "targets"],
    selectable: true,
    load: stream(async () => (await import("@codemirror/legacy-modes/mode/xml")).xml),
  },
  { name: "nginx", exts: ["conf", "nginx"], names: ["nginx.conf"], load: stream(async () => (await import("@codemirror/legacy-modes/mode/nginx")).nginx) },
  { name: "CMake", exts: ["cmake"], names: ["cmakelists.txt"], load: stream(async () => (await import("@codemirror/legacy-modes/mode/cmake")).cmake) },
  { name: "Properties", exts: ["ini", "cfg", "properties", "env"], names: [".env", ".editorconfig"], load: stream(async () => (await import("@codemirror/legacy-modes/mode/properties")).properties) },
  { name: "Lua", exts: ["lua"], load: stream(async () => (await import("@codemirror/legacy-modes/mode/lua")).lua) },
  { name: "PowerShell", exts: ["ps1", "psm1", "psd1"], load: stream(async () => (await import("@codemirror/legacy-modes/mode/powershell")).powerShell) },
  { name: "Perl", exts: ["pl", "pm"], load: stream(async () => (await import("@codemirror/legacy-modes/mode/perl")).perl) },
  { name: "Groovy", exts: ["groovy", "gradle"], load: stream(async () => (await import("@codemirror/legacy-modes/mode/groovy")).groovy) },
  { name: "Clojure", exts: ["clj", "cljs", "cljc", "edn"], load: stream(async () => (await import("@codemirror/legacy-modes/mode/clojure")).clojure) },
  { name: "Haskell", exts: ["hs"], load: stream(async () => (await import("@codemirror/legacy-modes/mode/haskell")).haskell) },
  { name: "Diff", exts: ["diff", "patch"], load: stream(async () => (await import("@codemirror/legacy-modes/mode/diff")).diff) },
  { name: "Proto", exts: ["proto"], load: stream(async () => (await import("@codemirror/legacy-modes/mode/protobuf")).protobuf) },
  {
    name: "Tavro Theme",
    exts: ["tavro-theme"],
    load: async () => [(await import("@codemirror/lang-json")).json(), (await import("./color-swatches")).colorSwatches()],
  },
];

export interface LanguageLookup {
  row: Row | null;
  key: string;
}

/** Which row a path selects, and the cache key it is kept under. */
export function lookupLanguage(path: string): LanguageLookup {
  const lower = path.toLowerCase();
  const name = lower.slice(Math.max(lower.lastIndexOf("/"), lower.lastIndexOf("\\")) + 1);
  const byName = (n: string) => LANGUAGES.find((r) => r.names?.includes(n)) ?? null;
  const named = byName(name);
  if (named) return { row: named, key: `name:${name}` };
  const dot = name.lastIndexOf(".");
  const ext = dot >= 0 && dot < name.length - 1 ? name.slice(dot + 1) : null;
  if (ext !== null) {
    const row = LANGUAGES.find((r) => r.exts.includes(ext));
    if (row) return { row, key: `ext:${ext}` };
  }
  const first = name.indexOf(".");
  if (first > 0) {
    const stemRow = byName(name.slice(0, first));
    if (stemRow) return { row: stemRow, key: `name:${name.slice(0, first)}` };
  }
  return { row: null, key: ext !== null ? `ext:${ext}` : `name:${name}` };
}

const cache = new Map<string, LoadedLanguage | null>();

export async function loadLanguage(path: string): Promise<LoadedLanguage | null> {
  const { row, key } = lookupLanguage(path);
  if (cache.has(key)) return cache.get(key) ?? null;
  if (!row) {
    cache.set(key, null);
    return null;
  }
  let loaded: LoadedLanguage | null;
  try {
    loaded = { ext: await row.load(), name: row.name, id: row.exts[0] ?? key };
  } catch (err) {
    console.error("[editor] language failed to load", row.name, err);
    loaded = null;
  }
  cache.set(key, loaded);
  return loaded;
}

export function getCachedLanguage(path: string): LoadedLanguage | null {
  return cache.get(lookupLanguage(path).key) ?? null;
}

/** Whether a lookup key is cached (for tests). */
export function languageCacheHas(key: string): boolean {
  return cache.has(key);
}

export function languageDisplayName(path: string): string {
  if (!path) return "Plain Text";
  const { row } = lookupLanguage(path);
  if (row) return row.name;
  const lower = path.toLowerCase();
  const base = lower.slice(Math.max(lower.lastIndexOf("/"), lower.lastIndexOf("\\")) + 1);
  return base.charAt(0).toUpperCase() + base.slice(1);
}

const byName = (a: { name: string }, b: { name: string }) => a.name.localeCompare(b.name);
export const ALL_LANGUAGES = LANGUAGES.map((r) => ({ name: r.name, ext: r.exts[0] ?? "" })).sort(byName);
export const SELECTABLE_LANGUAGES = LANGUAGES.filter((r) => r.selectable).map((r) => ({ name: r.name, ext: r.exts[0] ?? "" }));

/** The language of a code element's class: what follows the first "language-". */
export function languageOfClass(className: string | undefined): string | null {
  const m = /language-(\w+)/.exec(className ?? "");
  return m ? m[1]! : null;
}
