// Breadcrumbs of the status bar: the active file (its folders, then its name) or the active
// terminal's directory.

export interface Crumb {
  label: string;
  /** The folder the crumb stands for (the file itself for the last crumb of a file). */
  path: string;
  home?: true;
  /** The file's own crumb: shown, not clickable. */
  current?: true;
}

const DRIVE = /^[A-Za-z]:/;

function segments(text: string): string[] {
  return text.split("/").filter((s) => s !== "");
}

function join(base: string, segment: string): string {
  return base.endsWith("/") ? `${base}${segment}` : `${base}/${segment}`;
}

/**
 * Crumbs of a folder path ('/' separators). Under the home folder the first crumb is "Home";
 * else a drive ("D:", path "D:/"), else "/".
 */
export function crumbsFor(path: string, home: string | null): Crumb[] {
  let first: Crumb;
  let rest: string;
  const homeDir = home && home !== "/" ? home.replace(/\/+$/, "") : home;
  if (homeDir && (path === homeDir || path.startsWith(`${homeDir}/`))) {
    first = { label: "Home", path: homeDir, home: true };
    rest = path.slice(homeDir.length);
  } else if (DRIVE.test(path)) {
    const drive = path.slice(0, 2);
    first = { label: drive, path: `${drive}/` };
    rest = path.slice(2);
  } else {
    first = { label: "/", path: "/" };
    rest = path;
  }
  const crumbs = [first];
  let at = first.path;
  for (const segment of segments(rest)) {
    at = join(at, segment);
    crumbs.push({ label: segment, path: at });
  }
  return crumbs;
}

/** Crumbs of a file: those of its folder, then the file name as the current crumb. */
export function fileCrumbs(file: string, home: string | null): Crumb[] {
  const cut = file.lastIndexOf("/");
  const folder = cut <= 0 ? "/" : file.slice(0, cut);
  return [...crumbsFor(folder, home), { label: file.slice(cut + 1), path: file, current: true }];
}

/** A git tab's path joined to its repository, unless it is absolute already. */
export function joinRepoPath(repoRoot: string, path: string): string {
  if (DRIVE.test(path) || path.startsWith("/") || path.startsWith("\\")) return path;
  return `${repoRoot.replace(/\/+$/, "")}/${path}`;
}
