// External formatters run on a saved file through a one-shot shell command.
import { native } from "../lib/native";
import { isWindows } from "../lib/platform";

export type ExternalFormatter = "biome" | "prettier";

export const EXTERNAL_FORMATTERS: Record<ExternalFormatter, string> = {
  biome: "biome format --write",
  prettier: "prettier --write",
};

export function shellQuotePath(path: string, windows = isWindows): string {
  return windows ? `'${path.replace(/'/g, "''")}'` : `'${path.replace(/'/g, "'\\''")}'`;
}

export function formatterFolder(path: string): string {
  const parts = path.split(/[/\\]/);
  parts.pop();
  const joined = parts.join("/");
  return joined === "" ? "/" : joined;
}

/** null on success, else the text to show. Never throws. */
export async function runExternalFormatter(formatter: ExternalFormatter, path: string): Promise<string | null> {
  try {
    const result = await native.shellRunCommand({
      command: `${EXTERNAL_FORMATTERS[formatter]} ${shellQuotePath(path)}`,
      cwd: formatterFolder(path),
      timeoutSecs: 20,
    });
    if (result.timed_out) return `${formatter} timed out`;
    if (result.exit_code === 0) return null;
    const err = result.stderr.trim();
    return err ? err.slice(-300) : `${formatter} failed`;
  } catch (err) {
    return typeof err === "string" ? err : err instanceof Error ? err.message : String(err);
  }
}
