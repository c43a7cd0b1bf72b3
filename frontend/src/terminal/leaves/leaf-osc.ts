// What a leaf's shell reports through OSC sequences (working directory 7, command marks 133,
// clipboard writes 52), the handlers a bound emulator gets, and the listeners that hear of them.
// The leaf's `osc` fields are written here only.
import type { IDisposable, Terminal } from "@xterm/xterm";
import { isWindows } from "../../lib/platform";
import type { LeafId } from "../../panes/leaf-id";
import { blockOscProvider, cwdReported, cwdWaiters, type LeafSession, leaves, type OscReports } from "./leaf-registry";
import { decodeOsc52, osc52SeveralLines, osc7HostAccepted, parseOsc7, parseOsc133 } from "../osc";
import { askClipboardWrite, sayClipboardWrite } from "../osc52-notice";
import { clipboardWrite } from "../slots/slot-clipboard";

// Whether a command runs decides whether a hidden leaf keeps or gets an emulator; the session
// core (leaf-sessions.ts) follows it, and registers here before it makes the first leaf.
let commandRunningFollower: (leaf: LeafSession, running: boolean) => void = () => {};

export function followCommandRunning(follower: (leaf: LeafSession, running: boolean) => void): void {
  commandRunningFollower = follower;
}

/** What a leaf's shell has reported before it reports anything. */
export function newOscReports(): OscReports {
  return { lastCwd: null, cwdHost: null, inCommand: false, commandRunning: false };
}

/**
 * The shell ended (or starts again, `restart`): no command runs. The follower is not told: the
 * caller sees to the emulator itself.
 */
export function commandGone(leaf: LeafSession, restart: boolean): void {
  leaf.osc.commandRunning = false;
  if (restart) leaf.osc.inCommand = false;
}

function markCwdReported(leafId: LeafId): void {
  cwdReported.add(leafId);
  const waiters = cwdWaiters.get(leafId);
  cwdWaiters.delete(leafId);
  for (const w of waiters ?? []) w();
}

/** Records a working directory of the leaf (from its shell, or from the command-block layer). */
export function reportLeafCwd(leafId: LeafId, path: string): void {
  const leaf = leaves.get(leafId);
  if (!leaf || leaf.disposed) return;
  markCwdReported(leafId);
  if (path === leaf.osc.lastCwd) return;
  leaf.osc.lastCwd = path;
  leaf.callbacks.onCwd?.(path);
}

/** Sets whether a command runs in the leaf (from OSC 133, or from the command-block layer). */
export function setLeafCommandRunning(leafId: LeafId, running: boolean): void {
  const leaf = leaves.get(leafId);
  if (!leaf || leaf.osc.commandRunning === running) return;
  leaf.osc.commandRunning = running;
  commandRunningFollower(leaf, running);
}

/** The directory an OSC 7 payload reports for the leaf, or null when it is refused (another host). */
export function acceptOsc7(leaf: LeafSession, data: string): string | null {
  const report = parseOsc7(data, isWindows);
  if (!report || !osc7HostAccepted(report.host, leaf.osc.cwdHost)) return null;
  const host = report.host.toLowerCase();
  if (leaf.osc.cwdHost === null && host !== "" && host !== "localhost") leaf.osc.cwdHost = report.host;
  return report.path;
}

export function handleOsc7(leaf: LeafSession, data: string): boolean {
  if (leaf.osc.inCommand) return false;
  const path = acceptOsc7(leaf, data);
  if (path !== null) reportLeafCwd(leaf.leafId, path);
  return false;
}

/** A shell reported the end of a command (OSC 133 D): the leaf and the folder it ran in. */
export interface CommandFinished {
  leafId: LeafId;
  cwd: string | null;
}

const finishedListeners = new Set<(finished: CommandFinished) => void>();

/** Calls the listener whenever a terminal's command ends; answers the unsubscribe. */
export function onCommandFinished(listener: (finished: CommandFinished) => void): () => void {
  finishedListeners.add(listener);
  return () => finishedListeners.delete(listener);
}

/** Tells the listeners that a command of the leaf ended (from OSC 133, or from the command-block layer). */
export function reportCommandFinished(leafId: LeafId): void {
  const leaf = leaves.get(leafId);
  if (!leaf || leaf.disposed) return;
  // D comes first at a prompt, before its working-directory report: this is the folder the
  // command started in.
  const finished = { leafId, cwd: leaf.osc.lastCwd ?? leaf.initialCwd };
  for (const listener of [...finishedListeners]) {
    try {
      listener(finished);
    } catch (err) {
      console.warn("[tavro] command-finished listener failed:", err);
    }
  }
}

export function handleOsc133(leaf: LeafSession, data: string): boolean {
  const mark = parseOsc133(data);
  if (!mark) return false;
  leaf.osc.inCommand = mark.inCommand;
  if (mark.running !== undefined) setLeafCommandRunning(leaf.leafId, mark.running);
  if (mark.finished) reportCommandFinished(leaf.leafId);
  return false;
}

/**
 * A program's clipboard write (OSC 52): taken only from the pane in front of the user (shown,
 * focused, in a focused window), and said with its whole text, so output the user never saw
 * cannot plant a command to paste; text of more than one line waits for the user's yes. Reads
 * are never answered. Always handled.
 */
export function handleOsc52(leaf: Pick<LeafSession, "visibleNow" | "focusedNow" | "disposed">, data: string): boolean {
  const text = decodeOsc52(data);
  if (text === null) return true;
  const inFront = !leaf.disposed && leaf.visibleNow && leaf.focusedNow && (typeof document === "undefined" || document.hasFocus());
  if (!inFront) return true;
  if (osc52SeveralLines(text)) {
    askClipboardWrite(text, () => clipboardWrite(text));
    return true;
  }
  clipboardWrite(text);
  sayClipboardWrite(text);
  return true;
}

export function registerOsc(leaf: LeafSession, term: Terminal): IDisposable[] {
  const blockOsc = blockOscProvider();
  const disposers = [term.parser.registerOscHandler(52, (data) => handleOsc52(leaf, data))];
  if (leaf.blocks && blockOsc) {
    disposers.push(...blockOsc.registerOsc(leaf.leafId, term));
  } else {
    disposers.push(term.parser.registerOscHandler(7, (data) => handleOsc7(leaf, data)));
    disposers.push(term.parser.registerOscHandler(133, (data) => handleOsc133(leaf, data)));
  }
  return disposers;
}
