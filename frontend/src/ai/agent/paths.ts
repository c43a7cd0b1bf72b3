// Where a tool's path points, and the read cache's content hash.
export type Resolved = { path: string } | { error: string };

const ABSOLUTE = /^(\/|[a-zA-Z]:[\\/])/;

/** An absolute path unchanged; a relative one joined to the cwd with the cwd's own separator. */
export function resolveToolPath(path: string, cwd: string | null): Resolved {
  if (ABSOLUTE.test(path)) return { path };
  if (!cwd) return { error: `cannot resolve relative path "${path}": no active terminal cwd. Pass an absolute path.` };
  const sep = cwd.includes("\\") && !cwd.includes("/") ? "\\" : "/";
  return { path: cwd.endsWith(sep) ? cwd + path : cwd + sep + path };
}

export type SearchRoot = { root: string } | { error: string };

/** The given root, else the workspace root, else the cwd. */
export function resolveSearchRoot(root: string | null | undefined, workspaceRoot: string | null, cwd: string | null): SearchRoot {
  if (typeof root === "string" && root.trim() !== "") {
    const resolved = resolveToolPath(root, cwd);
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
