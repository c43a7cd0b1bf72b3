// A leaf's hold on an emulator: leasing one when it shows (or runs a program hidden), letting it
// go when it hides, what it keeps while it has none (its saved screen, its output, its size), and
// settling the page's first-output promise once output is on screen. Its fields (`leaf.slot`) are
// written here only.
import { DormantRing } from "../dormant-ring";
import { toBytes } from "../flow-control";
import { blockOscProvider, hasSlot, isBusy, type LeafSession, type SlotHold } from "./leaf-registry";
import { registerOsc } from "./leaf-osc";
import type { AttachRequest, SlotSnapshot } from "../slots/slot";
import { leaseSlot } from "../slots/slot-pool";

const HIDDEN_RELEASE_MS = 300;

let resolveFirstOutput: () => void = () => {};
/** Settles once a terminal's first output is in its emulator (the window may show then). */
export const firstTerminalOutput = new Promise<void>((resolve) => {
  resolveFirstOutput = resolve;
});

/** Output of a terminal has reached its emulator. */
export function firstOutputArrived(): void {
  resolveFirstOutput();
}

/** A leaf's hold before it ever had an emulator. */
export function newSlotHold(): SlotHold {
  return {
    lease: null,
    cols: 0,
    rows: 0,
    snapshot: null,
    snapshotPending: false,
    snapshotWaiters: [],
    altScreenAtRelease: false,
    pendingExit: null,
    dormantRing: new DormantRing(),
    hiddenReleaseTimer: null,
  };
}

/** The leaf's emulator has this size (its native session follows). */
export function noteSize(leaf: LeafSession, cols: number, rows: number): void {
  leaf.slot.cols = cols;
  leaf.slot.rows = rows;
}

/** Output that came while no emulator shows the leaf: kept for the next one. */
export function keepHiddenOutput(leaf: LeafSession, bytes: Uint8Array): void {
  leaf.slot.dormantRing.push(bytes);
}

/** The screen saved from the emulator the leaf lost (`SlotTenant.storeSnapshot`). */
export function storeSnapshot(leaf: LeafSession, snap: SlotSnapshot): void {
  leaf.slot.snapshot = snap.snapshot;
  leaf.slot.altScreenAtRelease = snap.altScreen;
  if (snap.cols > 0 && snap.rows > 0) noteSize(leaf, snap.cols, snap.rows);
}

/** A snapshot of the leaf's screen starts or ends; its end wakes whoever waits for it. */
export function setSnapshotPending(leaf: LeafSession, pending: boolean): void {
  leaf.slot.snapshotPending = pending;
  if (!pending) wakeSnapshotWaiters(leaf);
}

/** Whoever waits for the leaf's screen to be saved goes on (a closed leaf's waiters find it gone). */
export function wakeSnapshotWaiters(leaf: LeafSession): void {
  const waiters = leaf.slot.snapshotWaiters;
  leaf.slot.snapshotWaiters = [];
  for (const w of waiters) w();
}

/** Output the emulator had not shown yet comes back, in front of what came meanwhile (`SlotTenant.requeueOutput`). */
export function requeueOutput(leaf: LeafSession, chunks: readonly Uint8Array[]): void {
  const older = leaf.slot.dormantRing;
  const ring = new DormantRing();
  for (const chunk of chunks) ring.push(chunk);
  older.drain((data) => ring.push(toBytes(data)));
  leaf.slot.dormantRing = ring;
}

/** `then` runs once the leaf is bound (later, when its screen is still being saved; never when it cannot be). */
export function bindSlot(leaf: LeafSession, then?: () => void): void {
  const hold = leaf.slot;
  if (leaf.disposed || !leaf.container) return;
  if (hold.snapshotPending) {
    // Its screen is still being saved from the emulator it just lost.
    hold.snapshotWaiters.push(() => {
      if (!hasSlot(leaf) && leaf.container && (leaf.visibleNow || isBusy(leaf))) bindSlot(leaf, then);
    });
    return;
  }
  const snapshot = hold.snapshot;
  const altScreen = hold.altScreenAtRelease;
  let drained = false;
  const attach: AttachRequest = {
    container: leaf.container,
    snapshot,
    altScreen,
    drainRing: (write) =>
      hold.dormantRing.drain((data) => {
        drained = true;
        write(data);
      }),
    discardRing: () => hold.dormantRing.clear(),
    shellExited: leaf.pty.exited && !leaf.pty.spawnFailed,
    cols: hold.cols,
    rows: hold.rows,
    registerOsc: (term) => registerOsc(leaf, term),
    afterSnapshot: () => {
      if (leaf.blocks) blockOscProvider()?.restore?.(leaf.leafId);
    },
    onSearchReady: (search) => leaf.callbacks.onSearchReady?.(search),
  };
  hold.lease = leaseSlot(leaf.tenant, attach, hold.lease);
  // Output that came before the emulator (the first shell's prompt) is on screen once parsed.
  if (drained) hold.lease.afterOutput(resolveFirstOutput);
  hold.snapshot = null;
  hold.altScreenAtRelease = false;
  if (hold.pendingExit !== null && leaf.callbacks.onExit) {
    const code = hold.pendingExit;
    hold.pendingExit = null;
    leaf.callbacks.onExit(code);
  }
  then?.();
}

export function letSlotGo(leaf: LeafSession): void {
  // The lease stays: the slot keeps the screen (and takes output) until another leaf needs it.
  const size = leaf.slot.lease?.release() ?? null;
  if (size && size.cols > 0 && size.rows > 0) noteSize(leaf, size.cols, size.rows);
  if (size) leaf.slot.altScreenAtRelease = size.altScreen;
}

export function cancelHiddenRelease(leaf: LeafSession): void {
  if (leaf.slot.hiddenReleaseTimer !== null) clearTimeout(leaf.slot.hiddenReleaseTimer);
  leaf.slot.hiddenReleaseTimer = null;
}

export function mayRelease(leaf: LeafSession): boolean {
  return !leaf.visibleNow && hasSlot(leaf) && !leaf.disposed && !leaf.blocks && !leaf.slot.lease?.inAltScreen() && !isBusy(leaf);
}

export function scheduleHiddenReleaseCheck(leaf: LeafSession): void {
  if (leaf.visibleNow || !hasSlot(leaf)) return;
  cancelHiddenRelease(leaf);
  leaf.slot.hiddenReleaseTimer = setTimeout(() => {
    leaf.slot.hiddenReleaseTimer = null;
    if (mayRelease(leaf)) letSlotGo(leaf);
  }, HIDDEN_RELEASE_MS);
}

/** The shell ended while its pane had no exit callback: the pane hears of it once it is bound again. */
export function holdExit(leaf: LeafSession, code: number): void {
  leaf.slot.pendingExit = code;
}

/** The leaf's shell starts again after a failed start: the old screen, its output and its exit go. */
export function restartScreen(leaf: LeafSession): void {
  leaf.slot.snapshot = null;
  leaf.slot.pendingExit = null;
  leaf.slot.dormantRing.clear();
  leaf.slot.altScreenAtRelease = false;
  cancelHiddenRelease(leaf);
  leaf.slot.lease?.setInput(true);
  leaf.slot.lease?.clearScreen();
}

/**
 * The leaf closes for good: its emulator and what it kept go. Called while the leaf is still
 * registered: a screen being saved from its emulator wakes its waiters.
 */
export function dropSlot(leaf: LeafSession): void {
  cancelHiddenRelease(leaf);
  leaf.slot.lease?.destroy();
  leaf.slot.lease = null;
  leaf.slot.snapshot = null;
  leaf.slot.dormantRing.clear();
}

// A running command keeps the leaf's emulator; a program started in a hidden pane gets one.
export function followCommandRunningInSlot(leaf: LeafSession, running: boolean): void {
  if (!running) {
    scheduleHiddenReleaseCheck(leaf);
    return;
  }
  if (!leaf.visibleNow && !hasSlot(leaf) && leaf.container) {
    // A program started in a hidden pane: give it a real emulator to draw into.
    setTimeout(() => {
      if (leaf.disposed || leaf.visibleNow || hasSlot(leaf) || !leaf.container || !isBusy(leaf)) return;
      bindSlot(leaf, () => leaf.slot.lease?.park());
    }, 0);
  }
}
