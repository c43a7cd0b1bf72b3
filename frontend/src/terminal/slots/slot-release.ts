// A slot letting its leaf go: parked while the pane hides, released with the screen kept, reaped when idle, destroyed.
import { terminalWebglWanted } from "../../lib/graphics";
import { prefs } from "../emulator-options";
import { cancelTimers, containerOf, disposeOsc, markUsed, recyclerElement, refreshAll, type Slot, slots } from "./slot";
import { fitSlot } from "./slot-fit";
import { handOverRetained } from "./slot-snapshot";
import { dropWebgl, enableWebgl, scheduleWebglDrop } from "./slot-webgl";

const SLOT_REAP_MS = 45_000;

export function releaseSlot(slot: Slot, keep: boolean): void {
  const lease = slot.current;
  if (keep && lease !== null) {
    slot.retained = lease;
    slot.parked = true;
    slot.flow.background = true;
    slot.host.style.display = "none";
  } else {
    slot.retained = null;
    slot.content = null;
    disposeOsc(slot);
    slot.parked = false;
    slot.flow.background = false;
    slot.host.style.display = "";
    recyclerElement().appendChild(slot.host);
  }
  slot.observer?.disconnect();
  slot.observer = null;
  cancelTimers(slot);
  slot.host.style.visibility = "";
  slot.current = null;
  markUsed(slot);
  scheduleWebglDrop(slot);
  scheduleReap(slot);
}

function scheduleReap(slot: Slot): void {
  if (slot.slotReapTimer !== null) clearTimeout(slot.slotReapTimer);
  slot.slotReapTimer = setTimeout(() => {
    slot.slotReapTimer = null;
    reap(slot);
  }, SLOT_REAP_MS);
}

function reap(slot: Slot): void {
  if (slot.current !== null) return;
  const free = slots.filter((s) => s.current === null);
  if (free.length <= 1) return;
  free.sort((a, b) => a.lastUsedAt - b.lastUsedAt);
  if (free.indexOf(slot) === free.length - 1) return;
  // Out of the pool at once, so nothing picks it while its screen is being saved.
  const at = slots.indexOf(slot);
  if (at >= 0) slots.splice(at, 1);
  handOverRetained(slot, () => destroySlot(slot));
}

export function parkSlot(slot: Slot): void {
  slot.parked = true;
  slot.flow.background = true;
  slot.host.style.display = "none";
  scheduleWebglDrop(slot);
}

export function unparkSlot(slot: Slot, refresh: boolean): void {
  if (slot.webglReapTimer !== null) clearTimeout(slot.webglReapTimer);
  slot.webglReapTimer = null;
  if (slot.slotReapTimer !== null) clearTimeout(slot.slotReapTimer);
  slot.slotReapTimer = null;
  const wasParked = slot.parked;
  slot.parked = false;
  slot.flow.background = false;
  slot.host.style.display = "";
  if (!wasParked && !refresh) return;
  if (terminalWebglWanted(prefs().terminalWebglEnabled) && slot.webglAddon === null) enableWebgl(slot);
  const container = containerOf(slot);
  if (container && (container.clientWidth !== slot.lastW || container.clientHeight !== slot.lastH)) fitSlot(slot, true);
  refreshAll(slot);
}

export function destroySlot(slot: Slot): void {
  // A screen still waiting to be saved is saved as it stands; its leaf must not wait forever.
  for (const complete of [...slot.handovers]) complete();
  slot.handovers.clear();
  cancelTimers(slot);
  slot.observer?.disconnect();
  slot.observer = null;
  disposeOsc(slot);
  dropWebgl(slot);
  slot.flow.dispose();
  slot.search.dispose();
  try {
    slot.term.dispose();
  } catch (err) {
    console.error("[tavro] slot dispose failed:", err);
  }
  slot.host.remove();
  slot.current = null;
  slot.retained = null;
  slot.content = null;
  const at = slots.indexOf(slot);
  if (at >= 0) slots.splice(at, 1);
}
