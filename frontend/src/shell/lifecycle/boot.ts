// What the main page does before it draws anything: the borderless mark, closing the terminal
// sessions an earlier page of this process left (a reload), and fixing the launch directory.
import { markBorderlessChrome } from "../../appearance/chrome";
import { invoke } from "../../ipc";
import { isWindows } from "../../lib/platform";

type Invoke = <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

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
export async function resolveLaunchDir(call: Invoke = invoke, windows = isWindows): Promise<string | null> {
  const fromArgs = await call<string | null>("get_launch_dir").then(usable, () => null);
  const dir = fromArgs ?? (await call<string>("workspace_current_dir").then(usable, () => null));
  return dir === null ? null : displayDir(dir, windows);
}

export interface PageStart {
  launchDir: string | null;
}

/** Runs the start steps in order; every failure counts as nothing. */
export async function startMainPage(
  call: Invoke = invoke,
  markChrome: () => void = () => markBorderlessChrome(),
): Promise<PageStart> {
  markChrome();
  try {
    await call<number>("pty_close_all");
  } catch {
    // Nothing left to close, or nothing we can do about it.
  }
  return { launchDir: await resolveLaunchDir(call) };
}
