// A leaf's hold on an emulator: leasing one when it shows (or runs a program hidden), letting it
// go when it hides, and settling the page's first-output promise once output is on screen.
import { blockOscProvider, hasSlot, isBusy, type LeafSession } from "./leaf-registry";
import { registerOsc } from "./leaf-osc";
import type { AttachRequest } from "../slots/slot";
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

export function bindSlot(leaf: LeafSession, then?: () => void): void {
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

export function letSlotGo(leaf: LeafSession): void {
  // The lease stays: the slot keeps the screen (and takes output) until another leaf needs it.
  const size = leaf.lease?.release() ?? null;
  if (size && size.cols > 0 && size.rows > 0) {
    leaf.cols = size.cols;
    leaf.rows = size.rows;
  }
  if (size) leaf.altScreenAtRelease = size.altScreen;
}

export function cancelHiddenRelease(leaf: LeafSession): void {
  if (leaf.hiddenReleaseTimer !== null) clearTimeout(leaf.hiddenReleaseTimer);
  leaf.hiddenReleaseTimer = null;
}

export function mayRelease(leaf: LeafSession): boolean {
  return !leaf.visibleNow && hasSlot(leaf) && !leaf.disposed && !leaf.blocks && !leaf.lease?.inAltScreen() && !isBusy(leaf);
}

export function scheduleHiddenReleaseCheck(leaf: LeafSession): void {
  if (leaf.visibleNow || !hasSlot(leaf)) return;
  cancelHiddenRelease(leaf);
  leaf.hiddenReleaseTimer = setTimeout(() => {
    leaf.hiddenReleaseTimer = null;
    if (mayRelease(leaf)) letSlotGo(leaf);
  }, HIDDEN_RELEASE_MS);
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
      bindSlot(leaf, () => leaf.lease?.park());
    }, 0);
  }
}
