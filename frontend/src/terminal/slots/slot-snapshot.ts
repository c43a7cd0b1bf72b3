// Saving a slot's screen for its leaf before the emulator serves another one.
import { prefs } from "../emulator-options";
import { disposeOsc, isAltScreen, type Slot, type SlotSnapshot } from "./slot";
import { serializerOf } from "./slot-serialize";

const MAX_SERIALIZED_ROWS = 5_000;

export function takeSnapshot(slot: Slot): SlotSnapshot {
  let snapshot: string | null = null;
  try {
    slot.serializeAddon = serializerOf(slot.term, slot.serializeAddon);
    if (slot.serializeAddon === null) throw new Error("the add-on's code is not loaded");
    snapshot = slot.serializeAddon.serialize({ scrollback: Math.min(MAX_SERIALIZED_ROWS, prefs().terminalScrollback) });
  } catch (err) {
    console.error("[tavro] serialize failed:", err);
  }
  return { snapshot, cols: slot.term.cols, rows: slot.term.rows, altScreen: isAltScreen(slot) };
}

// The emulator may still be parsing the leaf's output: what has not reached it goes back to the
// leaf, and the screen is serialized once everything handed over has been parsed.
export function handOverRetained(slot: Slot, then?: () => void): void {
  const lease = slot.retained;
  slot.retained = null;
  if (lease === null) {
    if (then) slot.flow.after(then);
    return;
  }
  const tenant = lease.tenant;
  const waiting = slot.flow.takeQueued();
  if (waiting.length > 0) tenant.requeueOutput(waiting);
  tenant.snapshotPending(true);
  let done = false;
  const complete = () => {
    if (done) return;
    done = true;
    slot.handovers.delete(complete);
    if (slot.content === lease) {
      tenant.storeSnapshot(takeSnapshot(slot));
      disposeOsc(slot);
      slot.content = null;
    }
    tenant.snapshotPending(false);
  };
  slot.handovers.add(complete);
  slot.flow.after(() => {
    complete();
    then?.();
  });
}
