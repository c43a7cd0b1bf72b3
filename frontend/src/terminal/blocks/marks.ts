// Reading the OSC 133 marks a block-mode shell sends: the mark's letter, its argument, and the
// exit status of a command's end mark.
import { osc133Letter } from "../osc";

/** The leading integer of an exit status ("  -3xyz" → -3), or null. */
export function parseExitCode(status: string): number | null {
  const m = /^\s*([+-]?\d+)/.exec(status);
  if (!m) return null;
  const code = Number.parseInt(m[1]!, 10);
  return Number.isFinite(code) ? code : null;
}

/** Splits an OSC 133 payload into its letter and argument ("C;ls -l" → C, "ls -l"; "Done" → no letter). */
export function splitMark(payload: string): { letter: string; arg: string } {
  return { letter: osc133Letter(payload), arg: payload.charAt(1) === ";" ? payload.slice(2) : "" };
}
