// File paths and file URIs as the servers see them.

export function pathToFileUri(path: string): string {
  let p = path.replace(/\\/g, "/");
  if (!p.startsWith("/")) p = `/${p}`;
  const encoded = p
    .split("/")
    .map((segment) => encodeURIComponent(segment).replace(/%3A/g, ":").replace(/%2B/g, "+"))
    .join("/");
  return `file://${encoded}`;
}

export function fileUriToPath(uri: string): string | null {
  if (!uri.startsWith("file://")) return null;
  let rest: string;
  try {
    rest = decodeURIComponent(uri.slice("file://".length));
  } catch {
    return null;
  }
  if (/^\/[A-Za-z]:\//.test(rest)) rest = rest.slice(1);
  return rest;
}

/** The last segment of a root: the workspace folder's name. */
export function folderName(root: string): string {
  const parts = root.split(/[/\\]/).filter(Boolean);
  return parts[parts.length - 1] ?? root;
}
