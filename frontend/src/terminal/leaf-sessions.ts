// The front-end half of each terminal pane ("leaf"): it outlives the pane's component, opens the
// native session once, keeps receiving output while the pane is hidden or unmounted, queues
// input typed before the shell is ready, reports the working directory and the exit code, and
// decides when a hidden pane may give its emulator back to the pool.
import type { SearchAddon } from "@xterm/addon-search";
import type { IDisposable, Terminal } from "@xterm/xterm";
import { listen } from "../ipc";
import { native } from "../lib/native";
import { isWindows } from "../lib/platform";
import { prefsStore } from "../lib/prefs";
import { applyAgentSignal, isAgentRunning, readAgentSignal } from "./agent-activity";
import { DormantRing } from "./dormant-ring";
import { toBytes } from "./flow-control";
import { openTerminalPty, type PtyHandle } from "./native-pty";
import type { LeafId } from "../panes/leaf-id";
import { toast } from "sonner";
import { decodeOsc52, osc52Notice, osc7HostAccepted, parseOsc7, parseOsc133 } from "./osc";
import { logicalLines, stripEscapes, trimTrailingEmpty } from "./buffer-text";
import { withoutPasteMarkers } from "./paste";
import { prefsReadiness, readiness } from "./readiness";
import { type TerminalReport, TerminalReportScanner } from "./reports";
import { followTypedLine } from "./typed-line";
import { overlayHoldsFocus } from "../ui/menu-guard";
import {
  type AttachRequest,
  clipboardWrite,
  leaseSlot,
  type SlotLease,
  type SlotTenant,
  watchTerminalPrefs,
} from "./slot-pool";

export const DEFAULT_COLS = 80;
export const DEFAULT_ROWS = 24;
const OPEN_RETRY_MS = 250;
export const PENDING_INPUT_CAP = 262_144;
const HIDDEN_RELEASE_MS = 300;
export const CWD_WAIT_MS = 4_000;
const SPAWN_MESSAGE_LIMIT = 300;

const ESC = "\x1b";

export interface LeafCallbacks {
  onSearchReady?: (search: SearchAddon) => void;
  onExit?: (code: number) => void;
  onCwd?: (cwd: string) => void;
}

export interface LeafSession {
  leafId: LeafId;
  pty: PtyHandle | null;
  ptyOpening: boolean;
  initialCwd: string | null;
  lastCwd: string | null;
  /** The host named by the session's first working-directory report with a host. */
  cwdHost: string | null;
  pendingExit: number | null;
  shellExited: boolean;
  callbacks: LeafCallbacks;
  visibleNow: boolean;
  focusedNow: boolean;
  disposed: boolean;
  ready: Promise<void>;
  cols: number;
  rows: number;
  container: HTMLElement | null;
  snapshot: string | null;
  /** A snapshot is being taken (the emulator is still parsing this leaf's output). */
  snapshotPending: boolean;
  snapshotWaiters: Array<() => void>;
  dormantRing: DormantRing;
  pendingInput: string;
  /** The leaf's hold on an emulator, while it has or had one. */
  lease: SlotLease | null;
  /** The leaf as the emulator pool sees it. */
  tenant: SlotTenant;
  blocks: boolean;
  /**
   * The native side is told the emulator's scrollback, so that it may leave out what would scroll
   * past it unseen. Automation that counts every byte of output turns it off.
   */
  elide: boolean;
  /** Between the end of a prompt and the end of its command (working-directory reports are ignored). */
  inCommand: boolean;
  commandRunning: boolean;
  altScreenAtRelease: boolean;
  hiddenReleaseTimer: ReturnType<typeof setTimeout> | null;
  spawnFailed: boolean;
  // Block mode: the input bar's side.
  /** Focuses this leaf's input bar while it is mounted. */
  inputFocus: (() => void) | null;
  /** Puts text into this leaf's input bar while it is mounted: at its cursor, in place of its text, or in front of it. */
  inputEdit: ((text: string, how: BarEdit) => void) | null;
  /** Keys reached the shell while a command ran: the shell may hold them in its own line at the next prompt. */
  typedAhead: boolean;
  /** The line those keys make, as the shell's line editor will take it (`followTypedLine`). */
  typedLine: string;
  /** The input bar's text, kept while the bar is unmounted. */
  inputDraft: string;
  /** The input bar holds text (block listeners hear of changes). */
  inputActive: boolean;
  /** A command was submitted from the input bar since the session opened. */
  everSubmitted: boolean;
  // Block mode: the block view's side.
  /** "prompt", "running" or "alt". */
  blockMode: BlockMode;
  blockListeners: Set<() => void>;
  /** The leaf's block tracker, null while no emulator is bound. */
  blockDecorations: unknown;
  /** The marks and mode changes in the shell's output, read as it arrives. */
  reports: TerminalReportScanner;
  /** The shell has drawn a prompt with its integration mark. */
  promptSeen: boolean;
  reportListeners: Set<(report: TerminalReport) => void>;
}

export type BlockMode = "prompt" | "running" | "alt";

/** Where text put into an input bar goes: at its cursor, in place of its text, or in front of it. */
export type BarEdit = "insert" | "replace" | "front";

/** Lets the command-block layer take over OSC 7 and 133 of leaves in block mode. */
export interface BlockOscProvider {
  registerOsc(leafId: LeafId, term: Terminal): IDisposable[];
  /** The leaf's saved screen has been replayed into a new emulator (before the output held meanwhile). */
  restore?(leafId: LeafId): void;
  /** A block-mode leaf became visible or focused: the layer decides where the keys go. */
  shown?(leafId: LeafId): void;
  /** Focuses a block-mode leaf: its input bar at a prompt, else its terminal. */
  focus?(leafId: LeafId): void;
}

const leaves = new Map<LeafId, LeafSession>();
const cwdReported = new Set<LeafId>();
const cwdWaiters = new Map<LeafId, Array<() => void>>();
const leafByPty = new Map<number, LeafId>();
let blockOsc: BlockOscProvider | null = null;

export function setBlockOscProvider(provider: BlockOscProvider | null): void {
  blockOsc = provider;
}

// ---- module start ------------------------------------------------------------------------------------

let started = false;

function startModule(): void {
  if (started) return;
  started = true;
  watchTerminalPrefs();
  void listen<unknown>("tavro:agent-signal", ({ payload }) => {
    const signal = readAgentSignal(payload);
    if (!signal) return;
    const leafId = leafByPty.get(signal.id) ?? null;
    applyAgentSignal(signal);
    if (signal.kind === "exited" && leafId !== null) {
      const leaf = leaves.get(leafId);
      if (leaf) scheduleHiddenReleaseCheck(leaf);
    }
  }).catch((err: unknown) => console.warn("[tavro] agent signals unavailable:", err));
}

// ---- the leaf registry -----------------------------------------------------------------------------

/** The leaf session of a pane, created on first use. */
export function ensureLeaf(leafId: LeafId, initialCwd: string | null = null, blocks = false): LeafSession {
  startModule();
  const known = leaves.get(leafId);
  if (known) return known;
  const fields: Omit<LeafSession, "tenant"> = {
    leafId,
    pty: null,
    ptyOpening: false,
    initialCwd,
    lastCwd: null,
    cwdHost: null,
    pendingExit: null,
    shellExited: false,
    callbacks: {},
    visibleNow: false,
    focusedNow: false,
    disposed: false,
    ready: readiness(),
    cols: 0,
    rows: 0,
    container: null,
    snapshot: null,
    snapshotPending: false,
    snapshotWaiters: [],
    dormantRing: new DormantRing(),
    pendingInput: "",
    lease: null,
    blocks,
    elide: true,
    inCommand: false,
    commandRunning: false,
    altScreenAtRelease: false,
    hiddenReleaseTimer: null,
    spawnFailed: false,
    inputFocus: null,
    inputEdit: null,
    typedAhead: false,
    typedLine: "",
    inputDraft: "",
    inputActive: false,
    everSubmitted: false,
    blockMode: "prompt",
    blockListeners: new Set(),
    blockDecorations: null,
    reports: new TerminalReportScanner(),
    promptSeen: false,
    reportListeners: new Set(),
  };
  // The tenant refers back to the leaf, so it is added once the leaf exists.
  const leaf = fields as LeafSession;
  leaf.tenant = tenantOf(leaf);
  leaves.set(leafId, leaf);
  return leaf;
}

export function getLeaf(leafId: LeafId): LeafSession | null {
  return leaves.get(leafId) ?? null;
}

/** Every open leaf, in the order they were created. */
export function allLeaves(): LeafSession[] {
  return [...leaves.values()];
}

function isBusy(leaf: LeafSession): boolean {
  return leaf.commandRunning || (leaf.pty !== null && isAgentRunning(leaf.pty.id));
}

/** Whether an emulator shows the leaf now. */
function hasSlot(leaf: LeafSession): boolean {
  return leaf.lease?.showing ?? false;
}

/** The emulator showing the leaf, or null. */
function shownTerm(leaf: LeafSession): Terminal | null {
  return leaf.lease?.showing ? leaf.lease.term : null;
}

// What the slot pool asks of a leaf. A closed leaf answers nothing and takes no input.
function tenantOf(leaf: LeafSession): SlotTenant {
  return {
    writeToPty: (text) => {
      if (!leaf.disposed) leafInput(leaf, text);
    },
    writeBytesToPty: (bytes) => {
      if (!leaf.disposed && !leaf.spawnFailed && !leaf.shellExited) leaf.pty?.writeBytes(bytes);
    },
    resizePty: (cols, rows) => resizePty(leaf, cols, rows),
    kickPty: (cols, rows) => kickPty(leaf, cols, rows),
    evict: () => letSlotGo(leaf),
    isFocused: () => !leaf.disposed && leaf.focusedNow,
    isBlocks: () => !leaf.disposed && leaf.blocks,
    isBusy: () => !leaf.disposed && isBusy(leaf),
    isVisible: () => !leaf.disposed && leaf.visibleNow,
    storeSnapshot(snap) {
      if (leaf.disposed) return;
      leaf.snapshot = snap.snapshot;
      leaf.altScreenAtRelease = snap.altScreen;
      if (snap.cols > 0 && snap.rows > 0) {
        leaf.cols = snap.cols;
        leaf.rows = snap.rows;
      }
    },
    snapshotPending(pending) {
      leaf.snapshotPending = pending;
      if (!pending) {
        const waiters = leaf.snapshotWaiters;
        leaf.snapshotWaiters = [];
        for (const w of waiters) w();
      }
    },
    requeueOutput(chunks) {
      if (leaf.disposed) return;
      const older = leaf.dormantRing;
      const ring = new DormantRing();
      for (const chunk of chunks) ring.push(chunk);
      older.drain((data) => ring.push(toBytes(data)));
      leaf.dormantRing = ring;
    },
  };
}

// ---- native session -------------------------------------------------------------------------------

function resizePty(leaf: LeafSession, cols: number, rows: number): void {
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

function kickPty(leaf: LeafSession, cols: number, rows: number): void {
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

let resolveFirstOutput: () => void = () => {};
/** Settles once a terminal's first output is in its emulator (the window may show then). */
export const firstTerminalOutput = new Promise<void>((resolve) => {
  resolveFirstOutput = resolve;
});

async function openPty(leaf: LeafSession): Promise<void> {
  watchScrollback();
  leaf.ptyOpening = true;
  const prestarted = firstOpen;
  firstOpen = false;
  const cols = leaf.cols > 0 ? leaf.cols : DEFAULT_COLS;
  const rows = leaf.rows > 0 ? leaf.rows : DEFAULT_ROWS;
  const shell = prefsStore.getState().terminalShell.trim();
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
  handle.setBackground(!leaf.visibleNow);
  if (leaf.pendingInput !== "") {
    handle.write(leaf.pendingInput);
    leaf.pendingInput = "";
  }
  if (leaf.cols > 0 && leaf.rows > 0 && (leaf.cols !== cols || leaf.rows !== rows)) {
    handle.resize(leaf.cols, leaf.rows).catch((err: unknown) => console.warn("[tavro] pty resize failed:", err));
  }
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
    resolveFirstOutput();
  };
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

// Keystrokes and emulator replies. After a failed start only Enter does something: it retries.
function leafInput(leaf: LeafSession, text: string): void {
  if (leaf.spawnFailed) {
    if (text.includes("\r")) restartLeaf(leaf);
    return;
  }
  // Keys the shell gets in a block-mode pane while its bar cannot take them (a command runs, or
  // the bar is not there yet) may wait in the shell's own line.
  if (leaf.blocks && (leaf.blockMode !== "prompt" || leaf.inputFocus === null)) {
    leaf.typedAhead = true;
    leaf.typedLine = followTypedLine(leaf.typedLine, text);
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

// ---- OSC handlers ---------------------------------------------------------------------------------------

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
  if (path === leaf.lastCwd) return;
  leaf.lastCwd = path;
  leaf.callbacks.onCwd?.(path);
}

/** Sets whether a command runs in the leaf (from OSC 133, or from the command-block layer). */
export function setLeafCommandRunning(leafId: LeafId, running: boolean): void {
  const leaf = leaves.get(leafId);
  if (!leaf || leaf.commandRunning === running) return;
  leaf.commandRunning = running;
  if (!running) {
    scheduleHiddenReleaseCheck(leaf);
    return;
  }
  if (!leaf.visibleNow && !hasSlot(leaf) && leaf.container) {
    // A program started in a hidden pane: give it a real emulator to draw into.
    setTimeout(() => {
      if (leaf.disposed || leaf.visibleNow || hasSlot(leaf) || !leaf.container || !isBusy(leaf)) return;
      bindSlot(leaf, () => leaf.lease?.park());
    }, 0);
  }
}

/** The directory an OSC 7 payload reports for the leaf, or null when it is refused (another host). */
export function acceptOsc7(leaf: LeafSession, data: string): string | null {
  const report = parseOsc7(data, isWindows);
  if (!report || !osc7HostAccepted(report.host, leaf.cwdHost)) return null;
  const host = report.host.toLowerCase();
  if (leaf.cwdHost === null && host !== "" && host !== "localhost") leaf.cwdHost = report.host;
  return report.path;
}

export function handleOsc7(leaf: LeafSession, data: string): boolean {
  if (leaf.inCommand) return false;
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
  const finished = { leafId, cwd: leaf.lastCwd ?? leaf.initialCwd };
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
  leaf.inCommand = mark.inCommand;
  if (mark.running !== undefined) setLeafCommandRunning(leaf.leafId, mark.running);
  if (mark.finished) reportCommandFinished(leaf.leafId);
  return false;
}

/**
 * A program's clipboard write (OSC 52): taken only from the pane in front of the user (shown,
 * focused, in a focused window), and said, so output the user never saw cannot plant a command
 * to paste. Reads are never answered. Always handled.
 */
export function handleOsc52(leaf: Pick<LeafSession, "visibleNow" | "focusedNow" | "disposed">, data: string): boolean {
  const text = decodeOsc52(data);
  if (text === null) return true;
  const inFront = !leaf.disposed && leaf.visibleNow && leaf.focusedNow && (typeof document === "undefined" || document.hasFocus());
  if (!inFront) return true;
  clipboardWrite(text);
  toast(osc52Notice(text));
  return true;
}

function registerOsc(leaf: LeafSession, term: Terminal): IDisposable[] {
  const disposers = [term.parser.registerOscHandler(52, (data) => handleOsc52(leaf, data))];
  if (leaf.blocks && blockOsc) {
    disposers.push(...blockOsc.registerOsc(leaf.leafId, term));
  } else {
    disposers.push(term.parser.registerOscHandler(7, (data) => handleOsc7(leaf, data)));
    disposers.push(term.parser.registerOscHandler(133, (data) => handleOsc133(leaf, data)));
  }
  return disposers;
}

// ---- slots --------------------------------------------------------------------------------------------

function bindSlot(leaf: LeafSession, then?: () => void): void {
  if (leaf.disposed || !leaf.container) return;
  if (leaf.snapshotPending) {
    // Its screen is still being saved from the emulator it just lost.
    leaf.snapshotWaiters.push(() => {
      if (!hasSlot(leaf) && leaf.container && (leaf.visibleNow || isBusy(leaf))) bindSlot(leaf, then);
    });
    return;
  }
  const snapshot = leaf.snapshot;
  const altScreen = leaf.altScreenAtRelease;
  let drained = false;
  const attach: AttachRequest = {
    container: leaf.container,
    snapshot,
    altScreen,
    drainRing: (write) =>
      leaf.dormantRing.drain((data) => {
        drained = true;
        write(data);
      }),
    discardRing: () => leaf.dormantRing.clear(),
    shellExited: leaf.shellExited && !leaf.spawnFailed,
    cols: leaf.cols,
    rows: leaf.rows,
    registerOsc: (term) => registerOsc(leaf, term),
    afterSnapshot: () => {
      if (leaf.blocks) blockOsc?.restore?.(leaf.leafId);
    },
    onSearchReady: (search) => leaf.callbacks.onSearchReady?.(search),
  };
  leaf.lease = leaseSlot(leaf.tenant, attach, leaf.lease);
  // Output that came before the emulator (the first shell's prompt) is on screen once parsed.
  if (drained) leaf.lease.afterOutput(resolveFirstOutput);
  leaf.snapshot = null;
  leaf.altScreenAtRelease = false;
  if (leaf.pendingExit !== null && leaf.callbacks.onExit) {
    const code = leaf.pendingExit;
    leaf.pendingExit = null;
    leaf.callbacks.onExit(code);
  }
  then?.();
}

function letSlotGo(leaf: LeafSession): void {
  // The lease stays: the slot keeps the screen (and takes output) until another leaf needs it.
  const size = leaf.lease?.release() ?? null;
  if (size && size.cols > 0 && size.rows > 0) {
    leaf.cols = size.cols;
    leaf.rows = size.rows;
  }
  if (size) leaf.altScreenAtRelease = size.altScreen;
}

function cancelHiddenRelease(leaf: LeafSession): void {
  if (leaf.hiddenReleaseTimer !== null) clearTimeout(leaf.hiddenReleaseTimer);
  leaf.hiddenReleaseTimer = null;
}

function mayRelease(leaf: LeafSession): boolean {
  return !leaf.visibleNow && hasSlot(leaf) && !leaf.disposed && !leaf.blocks && !leaf.lease?.inAltScreen() && !isBusy(leaf);
}

function scheduleHiddenReleaseCheck(leaf: LeafSession): void {
  if (leaf.visibleNow || !hasSlot(leaf)) return;
  cancelHiddenRelease(leaf);
  leaf.hiddenReleaseTimer = setTimeout(() => {
    leaf.hiddenReleaseTimer = null;
    if (mayRelease(leaf)) letSlotGo(leaf);
  }, HIDDEN_RELEASE_MS);
}

// ---- the pane's life ---------------------------------------------------------------------------------

export interface AttachOptions {
  container: HTMLElement;
  /** Read when the attachment happens, which may be after later changes. */
  visible: () => boolean;
  focused: () => boolean;
  callbacks: LeafCallbacks;
}

/**
 * Whether the leaf's open takes the shell the native side started ahead for the page: the page's
 * first open, of the default shell (started in the view the settings ask for).
 */
function takesShellStartedAhead(): boolean {
  return firstOpen && prefsStore.getState().terminalShell.trim() === "";
}

/** Connects a mounted pane to its leaf (after fonts and preferences are ready); returns the detach. */
export function attachLeaf(leafId: LeafId, options: AttachOptions): () => void {
  const leaf = ensureLeaf(leafId);
  let attached = false;
  let cancelled = false;
  // The shell started ahead runs at its own size already: it is taken as soon as the preferences
  // say it is the one wanted, while the fonts load; its output waits for the emulator.
  void prefsReadiness().then(() => {
    if (cancelled || leaf.disposed || !takesShellStartedAhead()) return;
    if (!leaf.pty && !leaf.ptyOpening && !leaf.shellExited) void openPty(leaf);
  });
  void leaf.ready.then(() => {
    if (cancelled || leaf.disposed) return;
    attached = true;
    leaf.callbacks = options.callbacks;
    leaf.container = options.container;
    leaf.visibleNow = options.visible();
    leaf.focusedNow = options.focused();
    leaf.pty?.setBackground(!leaf.visibleNow);
    if (leaf.visibleNow) bindSlot(leaf);
    if (!leaf.pty && !leaf.ptyOpening && !leaf.shellExited) void openPty(leaf);
  });
  return () => {
    cancelled = true;
    if (!attached || leaf.disposed) return;
    if (leaf.container !== options.container) return;
    letSlotGo(leaf);
    leaf.callbacks = {};
    leaf.container = null;
  };
}

export function setLeafVisible(leafId: LeafId, visible: boolean): void {
  const leaf = leaves.get(leafId);
  if (!leaf || leaf.disposed || leaf.visibleNow === visible) return;
  leaf.visibleNow = visible;
  leaf.pty?.setBackground(!visible);
  if (!leaf.container) return;
  if (!visible) {
    if (!hasSlot(leaf)) return;
    leaf.lease?.park();
    if (leaf.blocks || leaf.lease?.inAltScreen() || isBusy(leaf)) return;
    const pty = leaf.pty;
    const check = pty
      ? native.ptyHasForegroundJob({ id: pty.id }).catch((err: unknown) => {
          console.warn("[tavro] pty_has_foreground_job failed for leaf", leafId, err);
          return false;
        })
      : Promise.resolve(false);
    void check.then((busy) => {
      if (!busy && mayRelease(leaf)) letSlotGo(leaf);
    });
    return;
  }
  cancelHiddenRelease(leaf);
  if (!hasSlot(leaf)) bindSlot(leaf);
  else leaf.lease?.unpark();
  leaf.lease?.updateCursorBlink();
  if (leaf.focusedNow && !leaf.blocks && !overlayHoldsFocus()) shownTerm(leaf)?.focus();
  if (leaf.blocks) blockOsc?.shown?.(leafId);
}

export function setLeafFocused(leafId: LeafId, focused: boolean): void {
  const leaf = leaves.get(leafId);
  if (!leaf || leaf.disposed || leaf.focusedNow === focused) return;
  leaf.focusedNow = focused;
  leaf.lease?.updateCursorBlink();
  if (focused && leaf.visibleNow && !leaf.blocks && !overlayHoldsFocus()) shownTerm(leaf)?.focus();
  if (focused && leaf.visibleNow && leaf.blocks) blockOsc?.shown?.(leafId);
}

/** Focuses the leaf: its emulator when one shows it, a block-mode leaf's input bar at a prompt. */
export function focusLeaf(leafId: LeafId): void {
  const leaf = leaves.get(leafId);
  if (!leaf) return;
  if (leaf.blocks && blockOsc?.focus) blockOsc.focus(leafId);
  else shownTerm(leaf)?.focus();
}

/** Closes the leaf for good: its emulator, its native session, its queued input and output. */
export function disposeLeaf(leafId: LeafId): void {
  const leaf = leaves.get(leafId);
  if (!leaf) return;
  leaf.disposed = true;
  cancelHiddenRelease(leaf);
  // While the leaf is still registered: a screen being saved from its emulator wakes its waiters.
  leaf.lease?.destroy();
  leaf.lease = null;
  leaf.snapshot = null;
  leaf.dormantRing.clear();
  const pty = leaf.pty;
  leaf.pty = null;
  if (pty) void pty.close().catch((err: unknown) => console.warn("[tavro] pty_close failed:", err));
  leaf.pendingInput = "";
  leaf.callbacks = {};
  leaf.container = null;
  leaf.reportListeners.clear();
  leaves.delete(leafId);
  for (const [id, owner] of leafByPty) if (owner === leafId) leafByPty.delete(id);
  cwdReported.delete(leafId);
  const waiters = cwdWaiters.get(leafId);
  cwdWaiters.delete(leafId);
  for (const w of waiters ?? []) w();
  const snapshotWaiters = leaf.snapshotWaiters;
  leaf.snapshotWaiters = [];
  for (const w of snapshotWaiters) w();
  for (const listener of [...disposedListeners]) listener(leafId);
}

const disposedListeners = new Set<(leafId: LeafId) => void>();

/** Calls the listener when a pane's session is let go for good; answers the unsubscribe. */
export function onLeafDisposed(listener: (leafId: LeafId) => void): () => void {
  disposedListeners.add(listener);
  return () => disposedListeners.delete(listener);
}

// ---- what other views use ------------------------------------------------------------------------------

/** The pane whose native session has this id, or null. */
export function leafForPty(ptyId: number): LeafId | null {
  return leafByPty.get(ptyId) ?? null;
}

/** The native session id of a pane, or null while it has none. */
export function ptyOfLeaf(leafId: LeafId): number | null {
  return leaves.get(leafId)?.pty?.id ?? null;
}

/**
 * Calls the listener with each report in the leaf's output from now on, in output order;
 * answers the unsubscribe. Nothing is reported for an unknown leaf.
 */
export function onLeafReport(leafId: LeafId, listener: (report: TerminalReport) => void): () => void {
  const leaf = leaves.get(leafId);
  if (!leaf) return () => {};
  leaf.reportListeners.add(listener);
  return () => leaf.reportListeners.delete(listener);
}

/** Whether the leaf's shell has drawn a prompt with the integration's mark. */
export function leafPromptSeen(leafId: LeafId): boolean {
  return leaves.get(leafId)?.promptSeen ?? false;
}

const PROMPT_POLL_MS = 50;

/**
 * Resolves true once the leaf's shell has drawn a marked prompt, false after the time-out (a
 * shell without integration never marks one) or when the leaf closes.
 */
export async function waitForPrompt(leafId: LeafId, timeoutMs: number): Promise<boolean> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const leaf = leaves.get(leafId);
    if (leaf?.promptSeen) return true;
    if ((leaf && (leaf.disposed || leaf.shellExited)) || Date.now() >= deadline) return false;
    await new Promise((resolve) => setTimeout(resolve, PROMPT_POLL_MS));
  }
}

/** Whether the leaf is open with a shell that has not exited. */
export function leafShellAlive(leafId: LeafId): boolean {
  const leaf = leaves.get(leafId);
  return !!leaf && !leaf.disposed && !leaf.shellExited;
}

/** The directory the leaf's shell last reported, or null. */
export function leafCwd(leafId: LeafId): string | null {
  return leaves.get(leafId)?.lastCwd ?? null;
}

export function leafSelection(leafId: LeafId): string | null {
  const term = leaves.get(leafId)?.lease?.term;
  if (!term || !term.hasSelection()) return null;
  const text = term.getSelection();
  return text === "" ? null : text;
}

/** Pastes through the emulator (bracketed when the shell asked for it); false without a visible slot. */
export function pasteIntoLeaf(leafId: LeafId, text: string): boolean {
  const leaf = leaves.get(leafId);
  const term = leaf ? shownTerm(leaf) : null;
  if (!term) return false;
  term.paste(withoutPasteMarkers(text));
  return true;
}

/** Whether the leaf's shell asked for bracketed paste; null when the leaf shows no emulator. */
export function leafBracketedPaste(leafId: LeafId): boolean | null {
  const leaf = leaves.get(leafId);
  const term = leaf ? shownTerm(leaf) : null;
  return term ? term.modes.bracketedPasteMode : null;
}

/** Clears the leaf's screen and scroll-back as `clear` does (the prompt's row stays, on top); false without an emulator. */
export function clearLeafScreen(leafId: LeafId): boolean {
  const leaf = leaves.get(leafId);
  const term = leaf ? shownTerm(leaf) : null;
  if (!term) return false;
  term.clear();
  return true;
}

export function clearFocusedTerminal(): void {
  for (const leaf of leaves.values()) {
    if (leaf.visibleNow && leaf.focusedNow) clearLeafScreen(leaf.leafId);
  }
}

/** Scrolls the leaf's terminal by pages (negative: up). */
export function scrollLeaf(leafId: LeafId, pages: number): void {
  const leaf = leaves.get(leafId);
  if (leaf) shownTerm(leaf)?.scrollPages(pages);
}

/** Resolves once the leaf's first working directory is known, or after the time-out. */
export function waitForCwd(leafId: LeafId, timeoutMs = CWD_WAIT_MS): Promise<void> {
  if (cwdReported.has(leafId)) return Promise.resolve();
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      const list = cwdWaiters.get(leafId);
      if (list) {
        const at = list.indexOf(done);
        if (at >= 0) list.splice(at, 1);
      }
      resolve();
    };
    const timer = setTimeout(done, timeoutMs);
    const list = cwdWaiters.get(leafId) ?? [];
    list.push(done);
    cwdWaiters.set(leafId, list);
  });
}

/** Whether a program runs in the leaf's shell (asked before closing it). */
export async function leafHasForegroundProcess(leafId: LeafId): Promise<boolean> {
  const pty = leaves.get(leafId)?.pty;
  if (!pty) return false;
  try {
    return await native.ptyHasForegroundProcess({ id: pty.id });
  } catch (err) {
    console.warn("[tavro] pty_has_foreground_process failed for leaf", leafId, err);
    return false;
  }
}

/** The last `lines` rows of the leaf's screen as text (from its snapshot when it has no emulator). */
export function getLeafBuffer(leafId: LeafId, lines = 200): string {
  const term = leaves.get(leafId)?.lease?.term;
  if (term) return trimTrailingEmpty(logicalLines(term.buffer.active, lines)).join("\n");
  const snapshot = leaves.get(leafId)?.snapshot;
  if (!snapshot) return "";
  const all = trimTrailingEmpty(stripEscapes(snapshot).split(/\r?\n/));
  return all.slice(Math.max(0, all.length - lines)).join("\n");
}
