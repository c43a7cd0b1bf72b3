// What a block header says and what the ask button sends: pure, so the rules can be tested alone.
import { redact } from "../../lib/redact";

/** "(0.042s)" below 100 seconds, "(124s)" above; "" for a negative span. */
export function formatDuration(ms: number): string {
  if (!(ms >= 0)) return "";
  const s = ms / 1000;
  return s < 100 ? `(${s.toFixed(3)}s)` : `(${Math.round(s)}s)`;
}

/** The directory with the home folder written "~". */
export function withTilde(dir: string, home: string | null): string {
  const h = home?.replace(/\/+$/, "") ?? "";
  if (h === "") return dir;
  if (dir === h) return "~";
  return dir.startsWith(`${h}/`) ? `~${dir.slice(h.length)}` : dir;
}

export interface HeaderMeta {
  cwd: string | null;
  branch: string | null;
}

/**
 * What each header of a run of visible blocks shows: the directory only where it changes, the
 * branch where the directory shows or the branch changes.
 */
export function headerMetas(blocks: ReadonlyArray<{ cwd: string; branch: string | null }>): HeaderMeta[] {
  let prevCwd: string | null = null;
  let prevBranch: string | null = null;
  return blocks.map(({ cwd, branch }) => {
    const showCwd = cwd !== "" && cwd !== prevCwd;
    const showBranch = branch !== null && (showCwd || branch !== prevBranch);
    prevCwd = cwd;
    prevBranch = branch;
    return { cwd: showCwd ? cwd : null, branch: showBranch ? branch : null };
  });
}

const ASK_LINES = 30;
const ASK_CHARS = 2000;

/** The newest 30 lines of the output, then its last 2000 characters. */
export function tailForAsk(output: string): string {
  const lines = output.split("\n");
  const last = lines.slice(Math.max(0, lines.length - ASK_LINES)).join("\n");
  return last.length > ASK_CHARS ? last.slice(last.length - ASK_CHARS) : last;
}

/** The text the ask button puts into the AI dock's input. */
export function askPrompt(intro: string, command: string, output: string, exitCode: number | null): string {
  // Terminal text for a model: its secrets go first.
  const parts = [intro, "", "```", `$ ${redact(command)}`];
  if (output !== "") parts.push(redact(output));
  parts.push(`(exit ${exitCode === null ? "?" : exitCode})`, "```");
  return parts.join("\n");
}
