// The front-end half of each terminal pane ("leaf"): it outlives the pane's component, opens the
// native session once, keeps receiving output while the pane is hidden or unmounted, queues
// input typed before the shell is ready, reports the working directory and the exit code, and
// decides when a hidden pane may give its emulator back to the pool.
// What a leaf is lives in leaf-registry.ts, its OSC reports in leaf-osc.ts, and what other views ask
// of it in leaf-queries.ts.
import { listen } from "../ipc";
import { native } from "../lib/native";
import { prefsStore } from "../lib/prefs";
import { applyAgentSignal, readAgentSignal } from "./agent-activity";
import { DormantRing } from "./dormant-ring";
import { toBytes } from "./flow-control";
import { openTerminalPty, type PtyHandle } from "./native-pty";
import type { LeafId } from "../panes/leaf-id";
import { prefsReadiness, readiness } from "./readiness";
import { TerminalReportScanner } from "./reports";
import { followTypedLine } from "./typed-line";
import { overlayHoldsFocus } from "../ui/menu-guard";
import {
  blockOscProvider,
  cwdReported,
  cwdWaiters,
  hasSlot,
  isBusy,
  type LeafCallbacks,
  leafByPty,
  leaves,
  type LeafSession,
  shownTerm,
} from "./leaf-registry";
import { followCommandRunning, registerOsc } from "./leaf-osc";
import type { AttachRequest, SlotTenant } from "./slot";
import { leaseSlot } from "./slot-pool";
import { watchTerminalPrefs } from "./slot-prefs";

export const DEFAULT_COLS = 80;
export const DEFAULT_ROWS = 24;
const OPEN_RETRY_MS = 250;
export const PENDING_INPUT_CAP = 262_144;
const HIDDEN_RELEASE_MS = 300;
const SPAWN_MESSAGE_LIMIT = 300;

const ESC = "\x1b";

// ---- module start ------------------------------------------------------------------------------------

let started = false;

function startModule(): void {
  if (started) return;
  started = true;
  watchTerminalPrefs();
  followCommandRunning(followCommandRunningInSlot);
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

// ---- making a leaf -----------------------------------------------------------------------------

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
      if (leaf.blocks) blockOscProvider()?.restore?.(leaf.leafId);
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

// A running command keeps the leaf's emulator; a program started in a hidden pane gets one.
function followCommandRunningInSlot(leaf: LeafSession, running: boolean): void {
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
  if (leaf.blocks) blockOscProvider()?.shown?.(leafId);
}

export function setLeafFocused(leafId: LeafId, focused: boolean): void {
  const leaf = leaves.get(leafId);
  if (!leaf || leaf.disposed || leaf.focusedNow === focused) return;
  leaf.focusedNow = focused;
  leaf.lease?.updateCursorBlink();
  if (focused && leaf.visibleNow && !leaf.blocks && !overlayHoldsFocus()) shownTerm(leaf)?.focus();
  if (focused && leaf.visibleNow && leaf.blocks) blockOscProvider()?.shown?.(leafId);
}

/** Focuses the leaf: its emulator when one shows it, a block-mode leaf's input bar at a prompt. */
export function focusLeaf(leafId: LeafId): void {
  const leaf = leaves.get(leafId);
  if (!leaf) return;
  const blockOsc = blockOscProvider();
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
