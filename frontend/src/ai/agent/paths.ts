// Path resolution and the read cache's content hash. Placeholder bodies until the file tools land.
export type Resolved = { path: string } | { error: string };

/** An absolute path unchanged; a relative one joined to the cwd. */
export function resolveToolPath(path: string, _cwd: string | null): Resolved {
  return { path };
}

export function contentHash(_text: string): number {
  return 0;
}
