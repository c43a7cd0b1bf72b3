// A leaf's native session: opening the shell (with one retry), its output, its exit, resizing,
// and the input written to it or queued until it is open; Enter after a failed start retries.
import { prefsStore } from "../../lib/prefs";
import { toBytes } from "../flow-control";
import { openTerminalPty, type PtyHandle } from "../native-pty";
import type { LeafId } from "../../panes/leaf-id";
import { blockOscProvider, leafByPty, leaves, type LeafSession, notifyLeaf } from "./leaf-registry";
import { cancelHiddenRelease, firstOutputArrived, scheduleHiddenReleaseCheck } from "./leaf-slot";
import { TerminalReportScanner } from "../reports";
import { followTypedLine } from "../typed-line";

export const DEFAULT_COLS = 80;
export const DEFAULT_ROWS = 24;
const OPEN_RETRY_MS = 250;
export const PENDING_INPUT_CAP = 262_144;
const SPAWN_MESSAGE_LIMIT = 300;

const ESC = "\x1b";

export function resizePty(leaf: LeafSession, cols: number, rows: number): void {
  if (cols <= 0 || rows <= 0) return;
  leaf.cols = cols;
  leaf.rows = rows;
  leaf.pty?.resize(cols, rows).catch((err: unknown) => console.warn("[tavro] pty resize failed:", err));
}

// The native side leaves out what would scroll past the emulators' scrollback unseen: it follows
// the preference.
let scrollbackWatch: (() => void) | null = null;

function watchScrollback(): void {
  scrollbackWatch ??= prefsStore.subscribe((next, prev) => {
    if (next.terminalScrollback === prev.terminalScrollback) return;
    for (const leaf of leaves.values()) {
      if (!leaf.elide) continue;
      const cols = leaf.cols > 0 ? leaf.cols : DEFAULT_COLS;
      const rows = leaf.rows > 0 ? leaf.rows : DEFAULT_ROWS;
      leaf.pty?.resize(cols, rows, next.terminalScrollback).catch((err: unknown) => console.warn("[tavro] pty resize failed:", err));
    }
  });
}

export function kickPty(leaf: LeafSession, cols: number, rows: number): void {
  const pty = leaf.pty;
  if (!pty || cols <= 0 || rows <= 0) return;
  pty
    .resize(cols, rows + 1)
    .then(() => pty.resize(cols, rows))
    .catch((err: unknown) => console.warn("[tavro] kickPty failed:", err));
}

function startFailureText(error: unknown): string {
  const raw = typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
  const message = raw.replace(/[\x00-\x1f\x7f]/g, " ").slice(0, SPAWN_MESSAGE_LIMIT);
  return `\r\n${ESC}[31m[tavro] failed to start shell: ${message}${ESC}[0m\r\n${ESC}[2mpress Enter to retry${ESC}[0m\r\n`;
}

// The page's first open may take the shell the native side started while the page loaded.
let firstOpen = true;

export async function openPty(leaf: LeafSession): Promise<void> {
  watchScrollback();
  leaf.ptyOpening = true;
  const prestarted = firstOpen;
  firstOpen = false;
  const cols = leaf.cols > 0 ? leaf.cols : DEFAULT_COLS;
  const rows = leaf.rows > 0 ? leaf.rows : DEFAULT_ROWS;
  const shell = shellFor(leaf);
  let exitedEarly = false;
  const open = () =>
    openTerminalPty({
      cols,
      rows,
      cwd: leaf.initialCwd,
      blocks: leaf.blocks,
      shell: shell === "" ? null : shell,
      prestarted,
      scrollback: leaf.elide ? prefsStore.getState().terminalScrollback : undefined,
      onData: (bytes, consumed) => {
        if (leaf.disposed) consumed(bytes.length);
        else output(leaf, bytes, consumed);
      },
      onExit: (code) => {
        exitedEarly = leaf.pty === null;
        if (!leaf.disposed) shellExit(leaf, code);
      },
    });

  let handle: PtyHandle;
  try {
    handle = await open();
  } catch (first) {
    console.warn("[tavro] openPty failed, retrying once:", first);
    await new Promise((resolve) => setTimeout(resolve, OPEN_RETRY_MS));
    if (leaf.disposed) {
      leaf.ptyOpening = false;
      return;
    }
    try {
      handle = await open();
    } catch (second) {
      leaf.ptyOpening = false;
      if (leaf.disposed) return;
      console.error("[tavro] shell spawn failed:", second);
      leaf.shellExited = true;
      leaf.spawnFailed = true;
      output(leaf, toBytes(startFailureText(second)));
      return;
    }
  }
  leaf.ptyOpening = false;
  if (leaf.disposed) {
    void handle.close().catch(() => {});
    return;
  }
  leafByPty.set(handle.id, leaf.leafId);
  // The shell may have ended before its id came back.
  if (exitedEarly) return;
  leaf.pty = handle;
  leaf.openedShell = shell;
  leaf.callbacks.onShell?.(shell);
  notifyLeaf(leaf.leafId);
  handle.setBackground(!leaf.visibleNow);
  if (leaf.pendingInput !== "") {
    handle.write(leaf.pendingInput);
    leaf.pendingInput = "";
  }
  if (leaf.cols > 0 && leaf.rows > 0 && (leaf.cols !== cols || leaf.rows !== rows)) {
    handle.resize(leaf.cols, leaf.rows).catch((err: unknown) => console.warn("[tavro] pty resize failed:", err));
  }
}

/** The start of the mark a shell sends when a command has ended (OSC 133 D). */
const COMMAND_END = [0x1b, 0x5d, 0x31, 0x33, 0x33, 0x3b, 0x44];

/**
 * Where a command's end mark starts in `bytes` while keys typed during the command wait for the
 * block-mode shell (the terminal echoed them into the command's output); -1 otherwise.
 */
function typedAheadEndAt(leaf: LeafSession, bytes: Uint8Array): number {
  if (!leaf.blocks || !leaf.typedAhead || leaf.typedLine === "") return -1;
  for (let at = bytes.indexOf(COMMAND_END[0]!); at >= 0; at = bytes.indexOf(COMMAND_END[0]!, at + 1)) {
    if (COMMAND_END.every((b, i) => bytes[at + i] === b)) return at;
  }
  return -1;
}

/** `consumed` credits the native side as the bytes are taken in (see `openTerminalPty`). */
function output(leaf: LeafSession, bytes: Uint8Array, consumed?: (n: number) => void): void {
  outputTap?.(leaf.leafId, bytes);
  for (const report of leaf.reports.feed(bytes)) {
    if (report.kind === "prompt") leaf.promptSeen = true;
    for (const listener of [...leaf.reportListeners]) listener(report);
  }
  const taken = (n: number) => {
    consumed?.(n);
    firstOutputArrived();
  };
  const end = leaf.lease ? typedAheadEndAt(leaf, bytes) : -1;
  if (end >= 0 && leaf.lease?.write(bytes.subarray(0, end), taken)) {
    // The echo of the keys goes before the end mark is read: the block ends without it.
    const typed = leaf.typedLine;
    leaf.lease.splice((term) => blockOscProvider()?.typedAheadErase?.(leaf.leafId, term, typed) ?? null);
    leaf.lease.write(bytes.subarray(end), taken);
    return;
  }
  if (leaf.lease?.write(bytes, taken)) return;
  // A hidden view keeps its output in the ring, which never waits: taken in at once.
  leaf.dormantRing.push(bytes);
  consumed?.(bytes.length);
}

let outputTap: ((leafId: LeafId, bytes: Uint8Array) => void) | null = null;

/** Sees every terminal's output as it arrives from the native side (browser automation only). */
export function setOutputTap(tap: ((leafId: LeafId, bytes: Uint8Array) => void) | null): void {
  outputTap = tap;
}

function shellExit(leaf: LeafSession, code: number): void {
  leaf.shellExited = true;
  leaf.pty = null;
  leaf.pendingInput = "";
  leaf.commandRunning = false;
  leaf.lease?.setInput(false);
  scheduleHiddenReleaseCheck(leaf);
  if (leaf.callbacks.onExit) leaf.callbacks.onExit(code);
  else leaf.pendingExit = code;
}

// ---- input ---------------------------------------------------------------------------------------------

function queueInput(leaf: LeafSession, text: string): boolean {
  if (leaf.shellExited) return false;
  if (leaf.pty) {
    leaf.pty.write(text);
    return true;
  }
  if (leaf.pendingInput.length + text.length <= PENDING_INPUT_CAP) leaf.pendingInput += text;
  return true;
}

/** Keys that type characters; the emulator's replies and control keys start with or are control bytes. */
const TYPED_CHARACTERS = /^[^\x00-\x1f\x7f-\x9f]+$/;

// Keystrokes and emulator replies. After a failed start only Enter does something: it retries.
export function leafInput(leaf: LeafSession, text: string): void {
  if (leaf.spawnFailed) {
    if (text.includes("\r")) restartLeaf(leaf);
    return;
  }
  // Keys the shell gets in a block-mode pane while its bar cannot take them (a command runs, or
  // the bar is not there yet) may wait in the shell's own line.
  if (leaf.blocks && (leaf.blockMode !== "prompt" || leaf.inputFocus === null)) {
    leaf.typedAhead = true;
    leaf.typedLine = followTypedLine(leaf.typedLine, text);
  } else if (leaf.blocks && TYPED_CHARACTERS.test(text) && blockOscProvider()?.typed?.(leaf.leafId, text)) {
    // The bar holds the prompt: a key that reached the terminal on its way there belongs at the
    // bar's cursor, not in the shell's hidden line.
    return;
  }
  queueInput(leaf, text);
}

/** Writes to the leaf's shell, or queues until it is open; false when unknown or exited. */
export function writeToLeaf(leafId: LeafId, text: string): boolean {
  const leaf = leaves.get(leafId);
  if (!leaf || leaf.disposed) return false;
  return queueInput(leaf, text);
}

function restartLeaf(leaf: LeafSession): void {
  if (leaf.pty) {
    const pty = leaf.pty;
    leaf.pty = null;
    void pty.close().catch(() => {});
  }
  leaf.snapshot = null;
  leaf.dormantRing.clear();
  leaf.shellExited = false;
  leaf.pendingExit = null;
  leaf.pendingInput = "";
  leaf.altScreenAtRelease = false;
  leaf.commandRunning = false;
  leaf.inCommand = false;
  leaf.spawnFailed = false;
  leaf.reports = new TerminalReportScanner();
  leaf.promptSeen = false;
  cancelHiddenRelease(leaf);
  leaf.lease?.setInput(true);
  leaf.lease?.clearScreen();
  void openPty(leaf);
}

/** The shell the leaf opens ("" for the system's default): its pane's, else the preference's. */
function shellFor(leaf: LeafSession): string {
  return (leaf.shell ?? prefsStore.getState().terminalShell).trim();
}

/**
 * Whether the leaf's open takes the shell the native side started ahead for the page: the page's
 * first open, of the default shell (started in the view the settings ask for).
 */
export function takesShellStartedAhead(leaf: LeafSession): boolean {
  return firstOpen && shellFor(leaf) === "";
}
