// URLs of local files: the window shell serves them under the page's own origin, below
// "/local-file/", for images, video, audio and PDF (see src/shell/local_files.hpp). In the
// window the route wants this run's key, which the window shell gives the app's pages alone.
import { loopbackToken } from "../ipc";

export const LOCAL_FILE_PREFIX = "/local-file";

function filePrefix(): string {
  const key = (globalThis as { __TAVRO_WINDOW__?: { fileKey?: unknown } }).__TAVRO_WINDOW__?.fileKey;
  // Not `location.origin`: for the window's own scheme (tavro://localhost) that is "null".
  const origin = `${window.location.protocol}//${window.location.host}`;
  // Over the loopback transport media elements cannot send the token as a header: it goes in
  // front of the path, so relative links below a file's folder keep it too.
  const token = loopbackToken();
  const base = token === null ? origin : `${origin}/~${token}`;
  return typeof key === "string" && /^[0-9a-f]+$/.test(key) ? `${base}${LOCAL_FILE_PREFIX}/${key}` : `${base}${LOCAL_FILE_PREFIX}`;
}

/** The path with each segment encoded and "\" read as "/", always beginning with "/". */
function encodePath(path: string): string {
  const encoded = path
    .replace(/\\/g, "/")
    .split("/")
    .map(encodeURIComponent)
    .join("/");
  return encoded.startsWith("/") ? encoded : `/${encoded}`;
}

/** The URL the page loads a local file from. */
export function assetUrl(path: string): string {
  return `${filePrefix()}${encodePath(path)}`;
}

/** The asset URL of a file's folder, ending in "/": the base of relative links in a preview. */
export function assetFolderUrl(filePath: string): string {
  const normal = filePath.replace(/\\/g, "/");
  const folder = normal.slice(0, normal.lastIndexOf("/") + 1) || "/";
  return `${filePrefix()}${encodePath(folder)}`.replace(/([^/])$/, "$1/");
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}
