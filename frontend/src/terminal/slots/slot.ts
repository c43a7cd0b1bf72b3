// A slot: one pooled emulator with its addons and host element, what it is leased for, and the
// pool's list of them with the small helpers every part of the pool uses on one slot.
import type { FitAddon } from "@xterm/addon-fit";
import type { SerializeAddon } from "@xterm/addon-serialize";
import type { WebglAddon } from "@xterm/addon-webgl";
import type { IDisposable, Terminal } from "@xterm/xterm";
import type { WriteFlow } from "../flow-control";
import type { TerminalSearch } from "../terminal-search";
import type { SlotSearch } from "./slot-search";

export interface SlotSnapshot {
  snapshot: string | null;
  cols: number;
  rows: number;
  altScreen: boolean;
}

/** The leaf a slot is leased to, as the pool sees it. */
export interface SlotTenant {
  /** Keystrokes and the emulator's replies. */
  writeToPty(text: string): void;
  writeBytesToPty(bytes: Uint8Array): void;
  resizePty(cols: number, rows: number): void;
  kickPty(cols: number, rows: number): void;
  /** The pool needs the slot for another leaf: the leaf lets it go (`SlotLease.release`). */
  evict(): void;
  isFocused(): boolean;
  isBlocks(): boolean;
  isBusy(): boolean;
  isVisible(): boolean;
  storeSnapshot(snapshot: SlotSnapshot): void;
  /** A snapshot of the leaf is being taken (true) or has been stored (false). */
  snapshotPending(pending: boolean): void;
  /** Output that had not reached the emulator when the leaf lost it, in order. */
  requeueOutput(chunks: Uint8Array[]): void;
}

export interface AttachRequest {
  container: HTMLElement;
  snapshot: string | null;
  /** The leaf's screen was the alternate one when its slot was taken. */
  altScreen: boolean;
  /** Hands the leaf's kept output to `write`, in order, and empties it. */
  drainRing(write: (data: Uint8Array | string) => void): void;
  /** Empties the kept output. */
  discardRing(): void;
  /** The shell ended (not a start failure): input is disabled. */
  shellExited: boolean;
  cols: number;
  rows: number;
  /** Registers the leaf's OSC handlers on an emulator. */
  registerOsc(term: Terminal): IDisposable[];
  /** Runs once the snapshot has been replayed, before the output held meanwhile. */
  afterSnapshot?(): void;
  onSearchReady?: (search: TerminalSearch) => void;
}
/** A leaf's hold on a slot as the slot records it; `SlotLease` (slot-lease.ts) is the one used. */
export interface SlotHold {
  readonly tenant: SlotTenant;
}

export interface Slot {
  id: number;
  term: Terminal;
  fitAddon: FitAddon;
  search: SlotSearch;
  /** Loaded into the emulator at its first save. */
  serializeAddon: SerializeAddon | null;
  host: HTMLDivElement;
  flow: WriteFlow;
  webglAddon: WebglAddon | null;
  webglCanvases: HTMLCanvasElement[];
  /** The lease whose leaf the slot shows (perhaps parked while the pane is hidden). */
  current: SlotHold | null;
  /** The lease whose screen a free slot still keeps, for a quick return. */
  retained: SlotHold | null;
  /** The lease whose output the emulator holds (it changes once earlier output is parsed). */
  content: SlotHold | null;
  parked: boolean;
  oscDisposers: IDisposable[];
  /** Screens of former leaves still to be saved once the emulator has parsed their output. */
  handovers: Set<() => void>;
  observer: ResizeObserver | null;
  fitTimer: ReturnType<typeof setTimeout> | null;
  ptyTimer: ReturnType<typeof setTimeout> | null;
  webglReapTimer: ReturnType<typeof setTimeout> | null;
  slotReapTimer: ReturnType<typeof setTimeout> | null;
  webglRetryTimer: ReturnType<typeof setTimeout> | null;
  /** Cancels the pending unhide. */
  unhideRaf: (() => void) | null;
  lastCols: number;
  lastRows: number;
  lastW: number;
  lastH: number;
  /** The size last given to the native session of the current leaf. */
  ptyCols: number;
  ptyRows: number;
  lastUsedAt: number;
}

/** The size and screen kind of an emulator when its leaf let it go. */
export interface ReleasedSize {
  cols: number;
  rows: number;
  altScreen: boolean;
}

export const slots: Slot[] = [];
let recycler: HTMLDivElement | null = null;

/** Every slot, for inspection. */
export function allSlots(): readonly Slot[] {
  return slots;
}

export function now(): number {
  return performance.now();
}

export function recyclerElement(): HTMLDivElement {
  if (recycler?.isConnected) return recycler;
  recycler = document.createElement("div");
  recycler.setAttribute("data-tavro-recycler", "");
  recycler.style.cssText =
    "position:fixed;left:-99999px;top:-99999px;width:1024px;height:768px;overflow:hidden;pointer-events:none;contain:strict";
  document.body.appendChild(recycler);
  return recycler;
}

export function cancelTimers(slot: Slot): void {
  for (const key of ["fitTimer", "ptyTimer", "webglReapTimer", "slotReapTimer", "webglRetryTimer"] as const) {
    const timer = slot[key];
    if (timer !== null) clearTimeout(timer);
    slot[key] = null;
  }
  slot.unhideRaf?.();
  slot.unhideRaf = null;
}

export function disposeOsc(slot: Slot): void {
  for (const d of slot.oscDisposers) {
    try {
      d.dispose();
    } catch {
      // already gone with the emulator
    }
  }
  slot.oscDisposers = [];
}

export function isAltScreen(slot: Slot): boolean {
  return slot.term.buffer.active.type === "alternate";
}

export function markUsed(slot: Slot): void {
  slot.lastUsedAt = now();
}

export function containerOf(slot: Slot): HTMLElement | null {
  const parent = slot.host.parentElement;
  return parent && parent !== recycler ? parent : null;
}

export function moveHost(slot: Slot, container: HTMLElement): void {
  if (slot.host.parentElement !== container) container.appendChild(slot.host);
}

export function refreshAll(slot: Slot): void {
  try {
    slot.term.refresh(0, slot.term.rows - 1);
  } catch {
    // disposed meanwhile
  }
}
