// A leaf's lease on a slot: the only way a leaf reaches an emulator, gone once the pool hands it on.
import type { Terminal } from "@xterm/xterm";
import { isAltScreen, type ReleasedSize, type Slot, type SlotTenant } from "./slot";
import { updateCursorBlink } from "./slot-cursor-blink";
import { destroySlot, parkSlot, releaseSlot, unparkSlot } from "./slot-release";

/**
 * A leaf's hold on a slot. While the slot shows the leaf, or keeps its screen after the leaf let
 * it go, the lease reaches the emulator; once the pool has handed the slot to another leaf (or
 * destroyed it) the lease is gone and every call does nothing.
 */
export class SlotLease {
  readonly #slot: Slot;

  constructor(slot: Slot, readonly tenant: SlotTenant) {
    this.#slot = slot;
  }

  /** The slot, while it shows or keeps this leaf. */
  get slot(): Slot | null {
    const slot = this.#slot;
    return slot.current === this || slot.retained === this ? slot : null;
  }

  /** The pool took the slot back: it neither shows nor keeps this leaf any more. */
  get gone(): boolean {
    return this.slot === null;
  }

  /** The slot shows this leaf (perhaps parked while the pane is hidden). */
  get showing(): boolean {
    return this.#slot.current === this;
  }

  /** The emulator, while the slot shows or keeps this leaf. */
  get term(): Terminal | null {
    return this.slot?.term ?? null;
  }

  /**
   * Hands output to the emulator, in order; false when the lease is gone. `consumed` hears of
   * the bytes as the emulator takes them (or as they go back to the leaf).
   */
  write(data: Uint8Array | string, consumed?: (n: number) => void): boolean {
    const slot = this.slot;
    if (!slot) return false;
    slot.flow.push(data, consumed);
    return true;
  }

  /** Hides the emulator while the pane is hidden; it keeps parsing output. */
  park(): void {
    if (this.showing) parkSlot(this.#slot);
  }

  unpark(): void {
    if (this.showing) unparkSlot(this.#slot, true);
  }

  /** Lets the slot go, keeping the screen until another leaf needs it; null when it was not shown. */
  release(): ReleasedSize | null {
    if (!this.showing) return null;
    const slot = this.#slot;
    const size = { cols: slot.term.cols, rows: slot.term.rows, altScreen: isAltScreen(slot) };
    releaseSlot(slot, true);
    return size;
  }

  /** Destroys the slot (the leaf is closed for good). */
  destroy(): void {
    const slot = this.slot;
    if (slot) destroySlot(slot);
  }

  /**
   * Puts what `make` gives into the output at this point, made from the emulator's screen as the
   * output before it leaves it (see WriteFlow.splice); false when the lease is gone.
   */
  splice(make: (term: Terminal) => string | null): boolean {
    const slot = this.slot;
    if (!slot) return false;
    slot.flow.splice(() => (this.slot === slot ? make(slot.term) : null));
    return true;
  }

  /** Runs `action` once the emulator has parsed the output handed to it so far. */
  afterOutput(action: () => void): void {
    this.slot?.flow.after(action);
  }

  /** Empties the screen once the emulator has parsed what it holds, dropping what it has not. */
  clearScreen(): void {
    const slot = this.slot;
    if (!slot) return;
    slot.flow.takeQueued();
    slot.flow.after(() => {
      slot.term.clear();
      slot.term.reset();
    });
  }

  setInput(enabled: boolean): void {
    if (this.showing) this.#slot.term.options.disableStdin = !enabled;
  }

  inAltScreen(): boolean {
    const slot = this.slot;
    return slot !== null && isAltScreen(slot);
  }

  /** Follows the tenant's focus (and the window's) with the cursor blink. */
  updateCursorBlink(): void {
    if (this.showing) updateCursorBlink(this.#slot);
  }

  /** "webgl" or "dom"; null when the lease is gone. */
  /** Output the emulator's write queue dropped at its guard cap (none while output carries credit). */
  droppedOutput(): number {
    return this.slot?.flow.dropped ?? 0;
  }

  renderer(): "webgl" | "dom" | null {
    const slot = this.slot;
    if (!slot) return null;
    return slot.webglAddon ? "webgl" : "dom";
  }
}
