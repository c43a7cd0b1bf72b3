// The front-end half of each terminal pane ("leaf"): it outlives the pane's component, opens the
// native session once, keeps receiving output while the pane is hidden or unmounted, queues
// input typed before the shell is ready, reports the working directory and the exit code, and
// decides when a hidden pane may give its emulator back to the pool.
// This file makes a leaf and follows its pane's life (attach, show, focus, close). What a leaf is
// lives in leaf-registry.ts, its native session in leaf-pty.ts, its emulator in leaf-slot.ts, its
// OSC reports in leaf-osc.ts, and what other views ask of it in leaf-queries.ts.
import { listen } from "../../ipc";
import { native } from "../../lib/native";
import { applyAgentSignal, readAgentSignal } from "../agent-activity";
import { DormantRing } from "../dormant-ring";
import { toBytes } from "../flow-control";
import type { LeafId } from "../../panes/leaf-id";
import { prefsReadiness, readiness } from "../readiness";
import { TerminalReportScanner } from "../reports";
import { overlayHoldsFocus } from "../../ui/menu-guard";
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
import { followCommandRunning } from "./leaf-osc";
import { kickPty, leafInput, openPty, resizePty, takesShellStartedAhead } from "./leaf-pty";
import { bindSlot, cancelHiddenRelease, followCommandRunningInSlot, letSlotGo, mayRelease, scheduleHiddenReleaseCheck } from "./leaf-slot";
import type { SlotTenant } from "../slots/slot";
import { watchTerminalPrefs } from "../slots/slot-prefs";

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
export function ensureLeaf(leafId: LeafId, initialCwd: string | null = null, blocks = false, shell: string | null = null): LeafSession {
  startModule();
  const known = leaves.get(leafId);
  if (known) return known;
  const fields: Omit<LeafSession, "tenant"> = {
    leafId,
    pty: null,
    ptyOpening: false,
    initialCwd,
    shell,
    openedShell: null,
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

// ---- the pane's life ---------------------------------------------------------------------------------

export interface AttachOptions {
  container: HTMLElement;
  /** Read when the attachment happens, which may be after later changes. */
  visible: () => boolean;
  focused: () => boolean;
  callbacks: LeafCallbacks;
}


/** Connects a mounted pane to its leaf (after fonts and preferences are ready); returns the detach. */
export function attachLeaf(leafId: LeafId, options: AttachOptions): () => void {
  const leaf = ensureLeaf(leafId);
  let attached = false;
  let cancelled = false;
  // The shell started ahead runs at its own size already: it is taken as soon as the preferences
  // say it is the one wanted, while the fonts load; its output waits for the emulator.
  void prefsReadiness().then(() => {
    if (cancelled || leaf.disposed || !takesShellStartedAhead(leaf)) return;
    if (!leaf.pty && !leaf.ptyOpening && !leaf.shellExited) void openPty(leaf);
  });
  void leaf.ready.then(() => {
    if (cancelled || leaf.disposed) return;
    attached = true;
    leaf.callbacks = options.callbacks;
    leaf.container = options.container;
    if (leaf.openedShell !== null) options.callbacks.onShell?.(leaf.openedShell);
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
