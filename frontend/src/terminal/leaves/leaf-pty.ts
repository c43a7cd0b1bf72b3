// A leaf's native session: opening the shell (with one retry), its output, its exit, resizing,
// and the input written to it or queued until it is open; Enter after a failed start retries.
// Its fields (`leaf.pty`) are written here only.
import { prefsStore } from "../../lib/prefs";
import { toBytes } from "../flow-control";
import { openTerminalPty, type PtyHandle } from "../native-pty";
import type { LeafId } from "../../panes/leaf-id";
import { blockOscProvider, leafByPty, leaves, type LeafSession, notifyLeaf, type PtyLink } from "./leaf-registry";
import { commandGone } from "./leaf-osc";
import { firstOutputArrived, holdExit, keepHiddenOutput, noteSize, restartScreen, scheduleHiddenReleaseCheck } from "./leaf-slot";
import { TerminalReportScanner } from "../reports";

export const DEFAULT_COLS = 80;
export const DEFAULT_ROWS = 24;
const OPEN_RETRY_MS = 250;
export const PENDING_INPUT_CAP = 262_144;
const SPAWN_MESSAGE_LIMIT = 300;

const ESC = "\x1b";

/** A leaf's native session before it opens. */
export function newPtyLink(): PtyLink {
  return {
    handle: null,
    opening: false,
    openedShell: null,
    exited: false,
    spawnFailed: false,
    pendingInput: "",
    reports: new TerminalReportScanner(),
    promptSeen: false,
    reportListeners: new Set(),
  };
}

export function resizePty(leaf: LeafSession, cols: number, rows: number): void {
  if (cols <= 0 || rows <= 0) return;
  noteSize(leaf, cols, rows);
  leaf.pty.handle?.resize(cols, rows).catch((err: unknown) => console.warn("[tavro] pty resize failed:", err));
}

// The native side leaves out what would scroll past the emulators' scrollback unseen: it follows
// the preference.
let scrollbackWatch: (() => void) | null = null;

function watchScrollback(): void {
  scrollbackWatch ??= prefsStore.subscribe((next, prev) => {
    if (next.terminalScrollback === prev.terminalScrollback) return;
    for (const leaf of leaves.values()) {
      if (!leaf.elide) continue;
      const cols = leaf.slot.cols > 0 ? leaf.slot.cols : DEFAULT_COLS;
      const rows = leaf.slot.rows > 0 ? leaf.slot.rows : DEFAULT_ROWS;
      leaf.pty.handle?.resize(cols, rows, next.terminalScrollback).catch((err: unknown) => console.warn("[tavro] pty resize failed:", err));
    }
  });
}

export function kickPty(leaf: LeafSession, cols: number, rows: number): void {
  const pty = leaf.pty.handle;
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
  const link = leaf.pty;
  link.opening = true;
  const prestarted = firstOpen;
  firstOpen = false;
  const cols = leaf.slot.cols > 0 ? leaf.slot.cols : DEFAULT_COLS;
  const rows = leaf.slot.rows > 0 ? leaf.slot.rows : DEFAULT_ROWS;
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
        exitedEarly = link.handle === null;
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
      link.opening = false;
      return;
    }
    try {
      handle = await open();
    } catch (second) {
      link.opening = false;
      if (leaf.disposed) return;
      console.error("[tavro] shell spawn failed:", second);
      link.exited = true;
      link.spawnFailed = true;
      output(leaf, toBytes(startFailureText(second)));
      return;
    }
  }
  link.opening = false;
  if (leaf.disposed) {
    void handle.close().catch(() => {});
    return;
  }
  leafByPty.set(handle.id, leaf.leafId);
  // The shell may have ended before its id came back.
  if (exitedEarly) return;
  link.handle = handle;
  link.openedShell = shell;
  leaf.callbacks.onShell?.(shell);
  notifyLeaf(leaf.leafId);
  handle.setBackground(!leaf.visibleNow);
  if (link.pendingInput !== "") {
    handle.write(link.pendingInput);
    link.pendingInput = "";
  }
  const { cols: wantCols, rows: wantRows } = leaf.slot;
  if (wantCols > 0 && wantRows > 0 && (wantCols !== cols || wantRows !== rows)) {
    handle.resize(wantCols, wantRows).catch((err: unknown) => console.warn("[tavro] pty resize failed:", err));
  }
}

/** The start of the mark a shell sends when a command has ended (OSC 133 D). */
const COMMAND_END = [0x1b, 0x5d, 0x31, 0x33, 0x33, 0x3b, 0x44];

/**
 * Where a command's end mark starts in `bytes` while keys typed during the command wait for the
 * block-mode shell (the terminal echoed them into the command's output); -1 otherwise.
 */
function typedAheadEndAt(leaf: LeafSession, bytes: Uint8Array): number {
  if (!leaf.blocks || !leaf.input.typedAhead || leaf.input.typedLine === "") return -1;
  for (let at = bytes.indexOf(COMMAND_END[0]!); at >= 0; at = bytes.indexOf(COMMAND_END[0]!, at + 1)) {
    if (COMMAND_END.every((b, i) => bytes[at + i] === b)) return at;
  }
  return -1;
}

/** `consumed` credits the native side as the bytes are taken in (see `openTerminalPty`). */
function output(leaf: LeafSession, bytes: Uint8Array, consumed?: (n: number) => void): void {
  outputTap?.(leaf.leafId, bytes);
  for (const report of leaf.pty.reports.feed(bytes)) {
    if (report.kind === "prompt") leaf.pty.promptSeen = true;
    for (const listener of [...leaf.pty.reportListeners]) listener(report);
  }
  const taken = (n: number) => {
    consumed?.(n);
    firstOutputArrived();
  };
  const lease = leaf.slot.lease;
  const end = lease ? typedAheadEndAt(leaf, bytes) : -1;
  if (end >= 0 && lease?.write(bytes.subarray(0, end), taken)) {
    // The echo of the keys goes before the end mark is read: the block ends without it.
    const typed = leaf.input.typedLine;
    lease.splice((term) => blockOscProvider()?.typedAheadErase?.(leaf.leafId, term, typed) ?? null);
    lease.write(bytes.subarray(end), taken);
    return;
  }
  if (lease?.write(bytes, taken)) return;
  // A hidden view keeps its output in the ring, which never waits: taken in at once.
  keepHiddenOutput(leaf, bytes);
  consumed?.(bytes.length);
}

let outputTap: ((leafId: LeafId, bytes: Uint8Array) => void) | null = null;

/** Sees every terminal's output as it arrives from the native side (browser automation only). */
export function setOutputTap(tap: ((leafId: LeafId, bytes: Uint8Array) => void) | null): void {
  outputTap = tap;
}

function shellExit(leaf: LeafSession, code: number): void {
  leaf.pty.exited = true;
  leaf.pty.handle = null;
  leaf.pty.pendingInput = "";
  commandGone(leaf, false);
  leaf.slot.lease?.setInput(false);
  scheduleHiddenReleaseCheck(leaf);
  if (leaf.callbacks.onExit) leaf.callbacks.onExit(code);
  else holdExit(leaf, code);
}

/** The leaf closes for good: its session ends, and nothing waits for it any more. */
export function closePty(leaf: LeafSession): void {
  const pty = leaf.pty.handle;
  leaf.pty.handle = null;
  if (pty) void pty.close().catch((err: unknown) => console.warn("[tavro] pty_close failed:", err));
  leaf.pty.pendingInput = "";
  leaf.pty.reportListeners.clear();
}

// ---- input ---------------------------------------------------------------------------------------------

function queueInput(leaf: LeafSession, text: string): boolean {
  const link = leaf.pty;
  if (link.exited) return false;
  if (link.handle) {
    link.handle.write(text);
    return true;
  }
  if (link.pendingInput.length + text.length <= PENDING_INPUT_CAP) link.pendingInput += text;
  return true;
}

// Keystrokes and emulator replies meant for the shell (leaf-input.ts decides which are). After a
// failed start only Enter does something: it retries.
export function leafInput(leaf: LeafSession, text: string): void {
  if (leaf.pty.spawnFailed) {
    if (text.includes("\r")) restartLeaf(leaf);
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
  const link = leaf.pty;
  if (link.handle) {
    const pty = link.handle;
    link.handle = null;
    void pty.close().catch(() => {});
  }
  link.exited = false;
  link.pendingInput = "";
  link.spawnFailed = false;
  link.reports = new TerminalReportScanner();
  link.promptSeen = false;
  commandGone(leaf, true);
  restartScreen(leaf);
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
