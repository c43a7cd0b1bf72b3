// An in-memory stand-in for the native file commands theme files use, with the same failure
// behaviour: stat of a missing path fails, a write into a missing folder fails.
import type { FileReadResult, ThemeFileSystem } from "../theme-files";

export interface MemoryThemeFs extends ThemeFileSystem {
  files: Map<string, string>;
  dirs: Set<string>;
  /** Every call, as "op path". */
  log: string[];
  /** Paths moved to the trash. */
  trash: string[];
  /** Makes the next call of an operation fail with the text. */
  failNext(op: "createDir" | "writeFile" | "readFile" | "remove", error: string): void;
}

function parent(path: string): string {
  return path.slice(0, path.lastIndexOf("/")) || "/";
}

export function memoryThemeFs(configDir = "/home/u/.config/app.tavro.desktop"): MemoryThemeFs {
  const files = new Map<string, string>();
  const dirs = new Set<string>(["/", "/home", "/home/u", "/home/u/.config", configDir]);
  const log: string[] = [];
  const trash: string[] = [];
  const failures = new Map<string, string>();
  const check = (op: string, path: string) => {
    log.push(`${op} ${path}`);
    const error = failures.get(op);
    if (error !== undefined) {
      failures.delete(op);
      throw error;
    }
  };
  return {
    files,
    dirs,
    log,
    trash,
    failNext: (op, error) => void failures.set(op, error),
    appConfigDir: async () => configDir,
    join: async (segments) => segments.join("/").replace(/\/+/g, "/"),
    stat: async (path) => {
      check("stat", path);
      if (!dirs.has(path) && !files.has(path)) throw "No such file or directory (os error 2)";
      return { isDir: dirs.has(path) };
    },
    createDir: async (path) => {
      check("createDir", path);
      if (dirs.has(path)) throw `already exists: ${path}`;
      for (let p = path; p !== "/" && !dirs.has(p); p = parent(p)) dirs.add(p);
    },
    writeFile: async (path, content, source) => {
      check("writeFile", `${path} (${source})`);
      if (!dirs.has(parent(path))) throw "No such file or directory (os error 2)";
      files.set(path, content);
    },
    readFile: async (path): Promise<FileReadResult> => {
      check("readFile", path);
      const content = files.get(path);
      if (content === undefined) throw "No such file or directory (os error 2)";
      return { kind: "text", content, size: content.length };
    },
    remove: async (path) => {
      check("remove", path);
      if (!files.delete(path)) throw "No such file or directory (os error 2)";
      trash.push(path);
    },
  };
}
