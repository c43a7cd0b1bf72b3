// Fitting a slot's emulator to its pane's container, and telling the leaf's native session the size.
import { containerOf, type Slot } from "./slot";

const FIT_DELAY_MS = 8;
const PTY_RESIZE_DELAY_MS = 256;
const MIN_FIT_COLS = 10;
const MIN_FIT_ROWS = 2;

/** Fits the emulator to its container; tells the native session when the cell size changed. */
export function fitSlot(slot: Slot, syncPty: boolean): void {
  const container = containerOf(slot);
  if (!container) return;
  try {
    // A container caught collapsed in a layout change would give the shell a size of a cell or
    // two, which some line editors do not survive (bash has died on 2x1); such a size waits for
    // the next fit.
    const proposed = slot.fitAddon.proposeDimensions();
    if (!proposed || proposed.cols < MIN_FIT_COLS || proposed.rows < MIN_FIT_ROWS) return;
    slot.fitAddon.fit();
  } catch {
    // not measurable yet (no layout)
  }
  slot.lastW = container.clientWidth;
  slot.lastH = container.clientHeight;
  slot.lastCols = slot.term.cols;
  slot.lastRows = slot.term.rows;
  if (syncPty) syncPtySize(slot);
}

function syncPtySize(slot: Slot): void {
  const lease = slot.current;
  if (lease === null) return;
  const { cols, rows } = slot.term;
  if (cols === slot.ptyCols && rows === slot.ptyRows) return;
  slot.ptyCols = cols;
  slot.ptyRows = rows;
  lease.tenant.resizePty(cols, rows);
}

export function watchContainer(slot: Slot, container: HTMLElement): void {
  slot.observer?.disconnect();
  slot.observer = null;
  if (typeof ResizeObserver === "undefined") return;
  const lease = slot.current;
  const observer = new ResizeObserver(() => {
    if (slot.parked) return;
    if (slot.fitTimer !== null) clearTimeout(slot.fitTimer);
    slot.fitTimer = setTimeout(() => {
      slot.fitTimer = null;
      if (slot.current !== lease || slot.parked) return;
      if (container.clientWidth === slot.lastW && container.clientHeight === slot.lastH) return;
      fitSlot(slot, false);
      if (slot.ptyTimer !== null) clearTimeout(slot.ptyTimer);
      slot.ptyTimer = setTimeout(() => {
        slot.ptyTimer = null;
        if (slot.current === lease) syncPtySize(slot);
      }, PTY_RESIZE_DELAY_MS);
    }, FIT_DELAY_MS);
  });
  observer.observe(container);
  slot.observer = observer;
}
