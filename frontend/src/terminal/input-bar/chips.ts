// The row of facts above the input bar: system, folder, branch, shell and time.

/** The name shown for a platform, or null when it is not known. */
export function systemLabel(platform: string): string | null {
  if (platform === "macos") return "macOS";
  if (platform === "windows") return "Windows";
  if (platform === "linux") return "Linux";
  return null;
}

/** The folder with the home folder shown as "~". */
export function tildePath(dir: string, home: string | null): string {
  if (!home) return dir;
  const root = home.length > 1 ? home.replace(/\/+$/, "") : home;
  if (root === "" || root === "/") return dir;
  if (dir === root) return "~";
  if (dir.startsWith(`${root}/`)) return `~${dir.slice(root.length)}`;
  return dir;
}

/** A shell's name from its path, as the native side names the default one: the file name without its extension, lower-cased. */
export function shellName(path: string): string {
  const base = path.trim().split(/[\\/]/).pop() ?? "";
  const dot = base.lastIndexOf(".");
  return (dot > 0 ? base.slice(0, dot) : base).toLowerCase();
}

/** The local time as HH:MM. */
export function clockText(date: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(date.getHours())}:${two(date.getMinutes())}`;
}

/** Which of the optional chips fit a row of this width (pixels). */
export function chipsThatFit(width: number): { branch: boolean; shell: boolean; time: boolean } {
  return { branch: width > 300, shell: width > 360, time: width > 420 };
}
