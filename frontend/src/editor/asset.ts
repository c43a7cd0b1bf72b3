// URLs of local files through the window shell's asset protocol.
export const ASSET_ORIGIN = "https://asset.localhost";

export function assetUrl(path: string): string {
  return `${ASSET_ORIGIN}/${encodeURIComponent(path.replace(/\\/g, "/"))}`;
}

/** The asset URL of a file's folder, ending in "/": the base of relative links in a preview. */
export function assetFolderUrl(filePath: string): string {
  const normal = filePath.replace(/\\/g, "/");
  const folder = normal.slice(0, normal.lastIndexOf("/") + 1) || "/";
  return `${ASSET_ORIGIN}/${folder.split("/").map(encodeURIComponent).join("/")}`.replace(/([^/])$/, "$1/");
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}
