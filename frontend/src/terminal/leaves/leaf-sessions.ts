// The front-end half of each terminal pane ("leaf"): it outlives the pane's component, opens the
// native session once, keeps receiving output while the pane is hidden or unmounted, queues
// input typed before the shell is ready, reports the working directory and the exit code, and
// decides when a hidden pane may give its emulator back to the pool.
// This file makes a leaf and follows its pane's life (attach, show, focus, close). What a leaf is
// lives in leaf-registry.ts, its native session in leaf-pty.ts, its emulator in leaf-slot.ts, its
// OSC reports in leaf-osc.ts, and what other views ask of it in leaf-queries.ts. Each of those
// files alone writes its group of the leaf's fields; this one the leaf's own (docs/architecture.md).
import { listen } from "../../ipc";
import { native } from "../../lib/native";
import { applyAgentSignal, readAgentSignal } from "../agent-activity";
import type { LeafId } from "../../panes/leaf-id";
import { prefsReadiness, readiness } from "../readiness";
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
import { newInputRouting, terminalInput } from "./leaf-input";
import { followCommandRunning, newOscReports } from "./leaf-osc";
import { closePty, kickPty, newPtyLink, openPty, resizePty, takesShellStartedAhead } from "./leaf-pty";
import {
  bindSlot,
  cancelHiddenRelease,
  dropSlot,
  followCommandRunningInSlot,
  letSlotGo,
  mayRelease,
  newSlotHold,
  requeueOutput,
  scheduleHiddenReleaseCheck,
  setSnapshotPending,
  storeSnapshot,
  wakeSnapshotWaiters,
} from "./leaf-slot";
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
    initialCwd,
    shell,
    blocks,
    elide: true,
    callbacks: {},
    visibleNow: false,
    focusedNow: false,
    disposed: false,
    ready: readiness(),
    container: null,
    pty: newPtyLink(),
    slot: newSlotHold(),
    osc: newOscReports(),
    // The block view fills it in (blocks/block-layer.ts) once an emulator shows the leaf.
    block: { mode: "prompt", tracker: null, listeners: new Set() },
    input: newInputRouting(),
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
      if (!leaf.disposed) terminalInput(leaf, text);
    },
    writeBytesToPty: (bytes) => {
      if (!leaf.disposed && !leaf.pty.spawnFailed && !leaf.pty.exited) leaf.pty.handle?.writeBytes(bytes);
    },
    resizePty: (cols, rows) => resizePty(leaf, cols, rows),
    kickPty: (cols, rows) => kickPty(leaf, cols, rows),
    evict: () => letSlotGo(leaf),
    isFocused: () => !leaf.disposed && leaf.focusedNow,
    isBlocks: () => !leaf.disposed && leaf.blocks,
    isBusy: () => !leaf.disposed && isBusy(leaf),
    isVisible: () => !leaf.disposed && leaf.visibleNow,
    storeSnapshot(snap) {
      if (!leaf.disposed) storeSnapshot(leaf, snap);
    },
    snapshotPending: (pending) => setSnapshotPending(leaf, pending),
    requeueOutput(chunks) {
      if (!leaf.disposed) requeueOutput(leaf, chunks);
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
    if (!leaf.pty.handle && !leaf.pty.opening && !leaf.pty.exited) void openPty(leaf);
  });
  void leaf.ready.then(() => {
    if (cancelled || leaf.disposed) return;
    attached = true;
    leaf.callbacks = options.callbacks;
    leaf.container = options.container;
    if (leaf.pty.openedShell !== null) options.callbacks.onShell?.(leaf.pty.openedShell);
    leaf.visibleNow = options.visible();
    leaf.focusedNow = options.focused();
    leaf.pty.handle?.setBackground(!leaf.visibleNow);
    if (leaf.visibleNow) bindSlot(leaf);
    if (!leaf.pty.handle && !leaf.pty.opening && !leaf.pty.exited) void openPty(leaf);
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
  leaf.pty.handle?.setBackground(!visible);
  if (!leaf.container) return;
  if (!visible) {
    if (!hasSlot(leaf)) return;
    leaf.slot.lease?.park();
    if (leaf.blocks || leaf.slot.lease?.inAltScreen() || isBusy(leaf)) return;
    const pty = leaf.pty.handle;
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
  else leaf.slot.lease?.unpark();
  leaf.slot.lease?.updateCursorBlink();
  if (leaf.focusedNow && !leaf.blocks && !overlayHoldsFocus()) shownTerm(leaf)?.focus();
  if (leaf.blocks) blockOscProvider()?.shown?.(leafId);
}

export function setLeafFocused(leafId: LeafId, focused: boolean): void {
  const leaf = leaves.get(leafId);
  if (!leaf || leaf.disposed || leaf.focusedNow === focused) return;
  leaf.focusedNow = focused;
  leaf.slot.lease?.updateCursorBlink();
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
  // While the leaf is still registered: a screen being saved from its emulator wakes its waiters.
  dropSlot(leaf);
  closePty(leaf);
  leaf.callbacks = {};
  leaf.container = null;
  leaves.delete(leafId);
  for (const [id, owner] of leafByPty) if (owner === leafId) leafByPty.delete(id);
  cwdReported.delete(leafId);
  const waiters = cwdWaiters.get(leafId);
  cwdWaiters.delete(leafId);
  for (const w of waiters ?? []) w();
  wakeSnapshotWaiters(leaf);
  for (const listener of [...disposedListeners]) listener(leafId);
}

const disposedListeners = new Set<(leafId: LeafId) => void>();

/** Calls the listener when a pane's session is let go for good; answers the unsubscribe. */
export function onLeafDisposed(listener: (leafId: LeafId) => void): () => void {
  disposedListeners.add(listener);
  return () => disposedListeners.delete(listener);
}
