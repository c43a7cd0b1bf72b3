// Where a tool's path points, and the read cache's content hash.
import { nativePath } from "../../lib/native-plugins";

export type Resolved = { path: string } | { error: string };

const ABSOLUTE = /^(\/|[a-zA-Z]:[\\/])/;
const TILDE = /^~(?=$|[\\/])/;

/**
 * An absolute path unchanged; "~" and "~/…" in the home folder, as a shell reads them; any other
 * path joined to the cwd with the cwd's own separator. "~name" (another user's home) is refused:
 * what the user approves must be what is touched.
 */
export function resolveToolPath(path: string, cwd: string | null, home: string | null = null): Resolved {
  if (ABSOLUTE.test(path)) return { path };
  if (TILDE.test(path)) {
    if (!home) return { error: `cannot resolve "${path}": the home folder is unknown. Pass an absolute path.` };
    const rest = path.slice(1).replace(/^[\\/]+/, "");
    return { path: rest === "" ? home : `${home.replace(/[\\/]+$/, "")}/${rest}` };
  }
  if (path.startsWith("~")) return { error: `cannot resolve "${path}": only ~ (your own home folder) is understood. Pass an absolute path.` };
  if (!cwd) return { error: `cannot resolve relative path "${path}": no active terminal cwd. Pass an absolute path.` };
  const sep = cwd.includes("\\") && !cwd.includes("/") ? "\\" : "/";
  return { path: cwd.endsWith(sep) ? cwd + path : cwd + sep + path };
}

export type SearchRoot = { root: string } | { error: string };

/** The given root, else the workspace root, else the cwd. */
export function resolveSearchRoot(root: string | null | undefined, workspaceRoot: string | null, cwd: string | null, home: string | null = null): SearchRoot {
  if (typeof root === "string" && root.trim() !== "") {
    const resolved = resolveToolPath(root, cwd, home);
    return "error" in resolved ? resolved : { root: resolved.path };
  }
  if (workspaceRoot) return { root: workspaceRoot };
  if (cwd) return { root: cwd };
  return { error: "no workspace root or active cwd; pass `root` explicitly." };
}

/** djb2 over UTF-16 code units in signed 32-bit steps, read as unsigned. */
export function contentHash(text: string): number {
  let h = 5381;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 33) + text.charCodeAt(i)) | 0;
  return h >>> 0;
}

/** The UTF-8 byte length of a text, the size the read cache keeps after a write. */
export function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}

let pageHome: Promise<string | null> | null = null;

/** The user's home folder, asked once per page; null when it cannot be known. */
export function homeFolder(): Promise<string | null> {
  pageHome ??= nativePath
    .resolveDirectory("home")
    .then((dir) => dir || null)
    .catch(() => null);
  return pageHome;
}

/** Sets the home folder the tools see (tests). */
export function setHomeFolderForTests(dir: string | null): void {
  pageHome = Promise.resolve(dir);
}

/** Whether `path` is `folder` or lies below it; both absolute, compared by whole names. */
export function isWithin(path: string, folder: string): boolean {
  const f = folder.replace(/[\\/]+$/, "");
  return path === f || path.startsWith(`${f}/`) || path.startsWith(`${f}\\`) || f === "";
}
