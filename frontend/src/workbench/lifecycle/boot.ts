// What the main page does before it draws anything: the borderless mark, closing the terminal
// sessions an earlier page of this process left (a reload), and fixing the launch directory.
import { markBorderlessChrome } from "../../appearance/chrome";
import { native } from "../../lib/native";
import { isWindows } from "../../lib/platform";

/** The native commands the start needs. */
export interface BootNative {
  getLaunchDir(): Promise<string | null>;
  workspaceCurrentDir(): Promise<string>;
  ptyCloseAll(): Promise<number>;
}

const bootNative: BootNative = {
  // The directory named on the command line; handed out once per process, null after.
  getLaunchDir: native.getLaunchDir,
  workspaceCurrentDir: native.workspaceCurrentDir,
  ptyCloseAll: native.ptyCloseAll,
};

/** A directory as the page shows it: Windows paths with '/'; other systems' names are left alone. */
export function displayDir(path: string, windows = isWindows): string {
  return windows ? path.replace(/\\/g, "/") : path;
}

function usable(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

/**
 * The first tab's directory: the command-line directory (handed out once per process), else the
 * workspace's current directory, else none.
 */
export async function resolveLaunchDir(calls: BootNative = bootNative, windows = isWindows): Promise<string | null> {
  const fromArgs = await calls.getLaunchDir().then(usable, () => null);
  const dir = fromArgs ?? (await calls.workspaceCurrentDir().then(usable, () => null));
  return dir === null ? null : displayDir(dir, windows);
}

export interface PageStart {
  launchDir: string | null;
}

/** Runs the start steps; every failure counts as nothing. */
export async function startMainPage(
  calls: BootNative = bootNative,
  markChrome: () => void = () => markBorderlessChrome(),
): Promise<PageStart> {
  markChrome();
  // Both round trips at once: the page opens no terminal before the old sessions are closed.
  const [, launchDir] = await Promise.all([
    calls.ptyCloseAll().catch(() => {
      // Nothing left to close, or nothing we can do about it.
    }),
    resolveLaunchDir(calls),
  ]);
  return { launchDir };
}
