// A small pool of emulators ("slots") that terminal panes borrow. Emulators are expensive and a
// user may keep dozens of panes, so a hidden pane keeps its emulator only while it needs one;
// otherwise its screen is serialized and replayed when it gets an emulator again. The pool owns
// everything per emulator: options (made in emulator-options.ts), theme, keys, copy and paste, fitting, the WebGL renderer.
// A pane holds its slot through a lease (`leaseSlot`), which answers "gone" once the pool has
// handed the slot to another pane; the pool reaches the pane through the tenant it leased to.
import "@xterm/xterm/css/xterm.css";
import { FitAddon } from "@xterm/addon-fit";
import { SearchAddon } from "@xterm/addon-search";
import { SerializeAddon } from "@xterm/addon-serialize";
import { WebLinksAddon } from "@xterm/addon-web-links";
import { WebglAddon } from "@xterm/addon-webgl";
import { type IDisposable, Terminal } from "@xterm/xterm";
import { resolveMonoFontFamily } from "../appearance/fonts";
import { nativeOpener } from "../lib/native-plugins";
import { type ClipboardSelection, readClipboardText, writeClipboardText } from "../lib/clipboard";
import { terminalWebglWanted } from "../lib/graphics";
import { isMac } from "../lib/platform";
import { type PrefsState, prefsStore } from "../lib/prefs";
import { keepUnchangedDomRows } from "./dom-rows";
import { emulatorOptions, fontSize, imageBackground, prefs } from "./emulator-options";
import { WriteFlow } from "./flow-control";
import { afterFrames } from "./frame-wait";
import { withoutPasteMarkers } from "./paste";
import { decideKey, isStatusStringReply, opensLink } from "./keys";
import { terminalTheme } from "./terminal-theme";
import { overlayHoldsFocus } from "../ui/menu-guard";

export const MAX_SLOTS = 5;
const FIT_DELAY_MS = 8;
const PTY_RESIZE_DELAY_MS = 256;
const MAX_SERIALIZED_ROWS = 5_000;
const WEBGL_RETRY_MS = 250;
const WEBGL_RENEW_IDLE_MS = 10_000;
const WEBGL_DROP_MS = 30_000;
const SLOT_REAP_MS = 45_000;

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
  onSearchReady?: (search: SearchAddon) => void;
}

export interface Slot {
  id: number;
  term: Terminal;
  fitAddon: FitAddon;
  searchAddon: SearchAddon;
  serializeAddon: SerializeAddon;
  host: HTMLDivElement;
  flow: WriteFlow;
  webglAddon: WebglAddon | null;
  webglCanvases: HTMLCanvasElement[];
  /** The lease whose leaf the slot shows (perhaps parked while the pane is hidden). */
  current: SlotLease | null;
  /** The lease whose screen a free slot still keeps, for a quick return. */
  retained: SlotLease | null;
  /** The lease whose output the emulator holds (it changes once earlier output is parsed). */
  content: SlotLease | null;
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

const slots: Slot[] = [];
let nextSlotId = 0;
let recycler: HTMLDivElement | null = null;

/** Every slot, for inspection. */
export function allSlots(): readonly Slot[] {
  return slots;
}

function now(): number {
  return performance.now();
}

function recyclerElement(): HTMLDivElement {
  if (recycler?.isConnected) return recycler;
  recycler = document.createElement("div");
  recycler.setAttribute("data-tavro-recycler", "");
  recycler.style.cssText =
    "position:fixed;left:-99999px;top:-99999px;width:1024px;height:768px;overflow:hidden;pointer-events:none;contain:strict";
  document.body.appendChild(recycler);
  return recycler;
}

// ---- clipboard ------------------------------------------------------------------------------

export function clipboardWrite(text: string, selection: ClipboardSelection = "clipboard"): void {
  void writeClipboardText(text, selection);
}

/** Pastes the selection's text into the slot's emulator while it still shows `lease`'s leaf. */
function pasteSelection(slot: Slot, lease: SlotLease, selection: ClipboardSelection): void {
  void readClipboardText(selection).then((text) => {
    if (text !== "" && slot.current === lease) slot.term.paste(withoutPasteMarkers(text));
  });
}

// Selecting text makes it the primary selection, as in every X terminal (after a short pause, so
// that a drag does not write it at every cell).
const PRIMARY_WRITE_DELAY_MS = 80;

function watchSelection(slot: Slot): void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  slot.term.onSelectionChange(() => {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      if (slot.current === null || !slot.term.hasSelection()) return;
      const text = slot.term.getSelection();
      if (text !== "") clipboardWrite(text, "primary");
    }, PRIMARY_WRITE_DELAY_MS);
  });
}

// The middle button pastes the primary selection (the web view would paste the clipboard, or
// nothing). A program that asked for mouse reports gets the button instead, unless Shift is held.
function watchMiddleButton(slot: Slot): void {
  const onButton = (ev: MouseEvent) => {
    if (ev.button !== 1) return;
    const lease = slot.current;
    if (lease === null) return;
    // The web view's own middle-button paste happens on release: never let it.
    ev.preventDefault();
    if (slot.term.modes.mouseTrackingMode !== "none" && !ev.shiftKey) return;
    if (ev.type !== "mouseup") return;
    slot.term.focus();
    pasteSelection(slot, lease, "primary");
  };
  slot.host.addEventListener("mousedown", onButton, true);
  slot.host.addEventListener("mouseup", onButton, true);
  slot.host.addEventListener("auxclick", (ev) => {
    if (ev.button === 1) ev.preventDefault();
  });
}

// ---- creating and destroying ------------------------------------------------------------------

function createSlot(): Slot {
  const term = new Terminal(emulatorOptions());
  const fitAddon = new FitAddon();
  const searchAddon = new SearchAddon();
  const serializeAddon = new SerializeAddon();
  term.loadAddon(fitAddon);
  term.loadAddon(searchAddon);
  term.loadAddon(serializeAddon);
  // Addresses in the output open in the system's browser, through the window shell's opener, on
  // Ctrl+click (⌘-click on macOS) as in other terminals: a plain click selects.
  term.loadAddon(
    new WebLinksAddon((event, uri) => {
      if (!opensLink(event, isMac)) return;
      nativeOpener.openUrl(uri).catch((err: unknown) => console.error("[tavro] opening a link failed:", err));
    }),
  );
  const id = nextSlotId++;
  const host = document.createElement("div");
  host.setAttribute("data-tavro-slot", String(id));
  host.style.width = "100%";
  host.style.height = "100%";
  recyclerElement().appendChild(host);
  term.open(host);
  // A program that redraws a few cells rebuilds a few rows, not every row between them.
  keepUnchangedDomRows(term);

  const slot: Slot = {
    id,
    term,
    fitAddon,
    searchAddon,
    serializeAddon,
    host,
    flow: new WriteFlow({ write: (data, done) => term.write(data, done) }),
    webglAddon: null,
    webglCanvases: [],
    current: null,
    retained: null,
    content: null,
    parked: false,
    oscDisposers: [],
    handovers: new Set(),
    observer: null,
    fitTimer: null,
    ptyTimer: null,
    webglReapTimer: null,
    slotReapTimer: null,
    webglRetryTimer: null,
    unhideRaf: null,
    lastCols: term.cols,
    lastRows: term.rows,
    lastW: -1,
    lastH: -1,
    ptyCols: 0,
    ptyRows: 0,
    lastUsedAt: now(),
  };

  term.attachCustomKeyEventHandler((ev) => handleKey(slot, ev));
  watchSelection(slot);
  watchMiddleButton(slot);
  term.onData((data) => {
    if (isStatusStringReply(data)) return;
    answerTarget(slot)?.writeToPty(data);
  });
  term.onBinary((data) => {
    const bytes = new Uint8Array(data.length);
    for (let i = 0; i < data.length; i++) bytes[i] = data.charCodeAt(i) & 0xff;
    answerTarget(slot)?.writeBytesToPty(bytes);
  });
  slots.push(slot);
  watchThemeChanges();
  return slot;
}

// Keystrokes and the emulator's own replies go to the leaf whose output it holds, as long as that
// leaf still shows or keeps this slot; while a slot changes hands nothing is sent.
function answerTarget(slot: Slot): SlotTenant | null {
  const lease = slot.content;
  if (lease === null || (lease !== slot.current && lease !== slot.retained)) return null;
  return lease.tenant;
}

function handleKey(slot: Slot, ev: KeyboardEvent): boolean {
  const decision = decideKey(ev, isMac);
  if (decision.kind === "composition") return false;
  const lease = slot.current;
  if (lease === null) return false;
  const leaf = lease.tenant;
  switch (decision.kind) {
    case "default":
      return true;
    case "ignore":
      return false;
    case "send":
      ev.preventDefault();
      if (ev.type === "keydown") leaf.writeToPty(decision.data);
      return false;
    case "copy":
      ev.preventDefault();
      if (ev.type === "keydown" && slot.term.hasSelection()) {
        const text = slot.term.getSelection();
        if (text !== "") clipboardWrite(text);
      }
      return false;
    case "paste":
      ev.preventDefault();
      if (ev.type === "keydown") pasteSelection(slot, lease, "clipboard");
      return false;
  }
}

function cancelTimers(slot: Slot): void {
  for (const key of ["fitTimer", "ptyTimer", "webglReapTimer", "slotReapTimer", "webglRetryTimer"] as const) {
    const timer = slot[key];
    if (timer !== null) clearTimeout(timer);
    slot[key] = null;
  }
  slot.unhideRaf?.();
  slot.unhideRaf = null;
}

function disposeOsc(slot: Slot): void {
  for (const d of slot.oscDisposers) {
    try {
      d.dispose();
    } catch {
      // already gone with the emulator
    }
  }
  slot.oscDisposers = [];
}

function destroySlot(slot: Slot): void {
  // A screen still waiting to be saved is saved as it stands; its leaf must not wait forever.
  for (const complete of [...slot.handovers]) complete();
  slot.handovers.clear();
  cancelTimers(slot);
  slot.observer?.disconnect();
  slot.observer = null;
  disposeOsc(slot);
  dropWebgl(slot);
  slot.flow.dispose();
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

// ---- snapshots ----------------------------------------------------------------------------------

function isAltScreen(slot: Slot): boolean {
  return slot.term.buffer.active.type === "alternate";
}

export function takeSnapshot(slot: Slot): SlotSnapshot {
  let snapshot: string | null = null;
  try {
    snapshot = slot.serializeAddon.serialize({ scrollback: Math.min(MAX_SERIALIZED_ROWS, prefs().terminalScrollback) });
  } catch (err) {
    console.error("[tavro] serialize failed:", err);
  }
  return { snapshot, cols: slot.term.cols, rows: slot.term.rows, altScreen: isAltScreen(slot) };
}

// The emulator may still be parsing the leaf's output: what has not reached it goes back to the
// leaf, and the screen is serialized once everything handed over has been parsed.
function handOverRetained(slot: Slot, then?: () => void): void {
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

// ---- acquiring and binding ----------------------------------------------------------------------

function score(slot: Slot): number {
  const leaf = slot.current?.tenant;
  if (!leaf) return slot.lastUsedAt / 1e12;
  return (
    (leaf.isVisible() ? 1000 : 0) +
    (isAltScreen(slot) ? 100 : 0) +
    (leaf.isBusy() ? 80 : 0) +
    (leaf.isBlocks() ? 50 : 0) +
    (leaf.isFocused() ? 10 : 0) +
    slot.lastUsedAt / 1e12
  );
}

function acquire(held: SlotLease | null): { slot: Slot; takenFrom: SlotLease | null } {
  const free = slots.filter((s) => s.current === null);
  const own = held === null ? undefined : free.find((s) => s.retained === held);
  if (own) return { slot: own, takenFrom: null };
  const empty = free.find((s) => s.retained === null);
  if (empty) return { slot: empty, takenFrom: null };
  if (slots.length < MAX_SLOTS) return { slot: createSlot(), takenFrom: null };
  if (free.length > 0) {
    const oldest = free.reduce((a, b) => (b.lastUsedAt < a.lastUsedAt ? b : a));
    return { slot: oldest, takenFrom: null };
  }
  const lowest = slots.reduce((a, b) => (score(b) < score(a) ? b : a));
  return { slot: lowest, takenFrom: lowest.current };
}

function markUsed(slot: Slot): void {
  slot.lastUsedAt = now();
}

const MIN_FIT_COLS = 10;
const MIN_FIT_ROWS = 2;

function containerOf(slot: Slot): HTMLElement | null {
  const parent = slot.host.parentElement;
  return parent && parent !== recycler ? parent : null;
}

/** Fits the emulator to its container; tells the native session when the cell size changed. */
function fitSlot(slot: Slot, syncPty: boolean): void {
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

function watchContainer(slot: Slot, container: HTMLElement): void {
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

function moveHost(slot: Slot, container: HTMLElement): void {
  if (slot.host.parentElement !== container) container.appendChild(slot.host);
}

function refreshAll(slot: Slot): void {
  try {
    slot.term.refresh(0, slot.term.rows - 1);
  } catch {
    // disposed meanwhile
  }
}

/**
 * Shows the tenant's leaf in a slot: the one its lease `held` still shows or keeps, else another
 * (perhaps taken from a leaf that needs it less). Answers the lease the leaf holds from now on.
 */
export function leaseSlot(tenant: SlotTenant, req: AttachRequest, held: SlotLease | null = null): SlotLease {
  const lease = held !== null && !held.gone && held.tenant === tenant ? held : null;
  const showing = lease?.showing ? lease.slot : null;
  if (showing) {
    markUsed(showing);
    unparkSlot(showing, false);
    moveHost(showing, req.container);
    watchContainer(showing, req.container);
    fitSlot(showing, true);
    if (req.onSearchReady) req.onSearchReady(showing.searchAddon);
    return lease!;
  }
  const { slot, takenFrom } = acquire(lease);
  takenFrom?.tenant.evict();
  // A leaf that did not let go is released here; its screen is kept like any other.
  if (slot.current !== null) releaseSlot(slot, true);
  if (slot.retained !== null && slot.retained !== lease) handOverRetained(slot);
  const bound = slot.retained === lease && lease !== null ? lease : new SlotLease(slot, tenant);
  bindSlot(slot, bound, req);
  return bound;
}

function bindSlot(slot: Slot, lease: SlotLease, req: AttachRequest): void {
  const fast = slot.retained === lease;
  const renewWebgl = slot.webglAddon === null || slot.parked || now() - slot.lastUsedAt > WEBGL_RENEW_IDLE_MS;
  const hadWebgl = slot.webglAddon !== null;

  slot.current = lease;
  slot.retained = null;
  markUsed(slot);
  cancelTimers(slot);
  slot.parked = false;
  slot.flow.background = false;
  slot.host.style.display = "";
  if (!fast) {
    slot.host.style.visibility = "hidden";
    dropWebgl(slot);
  }
  moveHost(slot, req.container);
  slot.term.options.disableStdin = req.shellExited;
  slot.ptyCols = req.cols;
  slot.ptyRows = req.rows;

  const push = (data: Uint8Array | string) => slot.flow.push(data);
  if (fast) {
    req.drainRing(push);
  } else {
    // Runs once the previous leaf's output has been parsed, so none of it lands on this screen.
    slot.flow.after(() => {
      disposeOsc(slot);
      slot.term.clear();
      slot.term.reset();
      if (req.cols > 0 && req.rows > 0 && (slot.term.cols !== req.cols || slot.term.rows !== req.rows)) {
        slot.term.resize(req.cols, req.rows);
      }
      slot.content = lease;
      slot.oscDisposers = req.registerOsc(slot.term);
    });
    if (req.snapshot) {
      try {
        push(req.snapshot);
      } catch (err) {
        console.error("[tavro] snapshot replay failed:", err);
      }
      if (req.afterSnapshot) {
        const restore = req.afterSnapshot;
        slot.flow.after(() => {
          if (slot.content === lease) restore();
        });
      }
    }
    if (req.altScreen) req.discardRing();
    else req.drainRing(push);
    push("\x1b[?25h");
  }

  watchContainer(slot, req.container);
  const afterContent = () => {
    if (slot.current !== lease) return;
    fitSlot(slot, true);
    if (!fast && req.altScreen && !req.shellExited && slot.term.cols > 0 && slot.term.rows > 0) {
      // A full-screen program redraws on a size change.
      lease.tenant.kickPty(slot.term.cols, slot.term.rows);
    }
  };
  if (fast) afterContent();
  else slot.flow.after(afterContent);
  updateCursorBlink(slot);

  const focusIfWanted = () => {
    if (slot.current === lease && lease.tenant.isFocused() && !overlayHoldsFocus()) slot.term.focus();
  };
  if (fast) {
    if (renewWebgl) {
      enableWebgl(slot);
      refreshAll(slot);
    }
    focusIfWanted();
  } else {
    slot.unhideRaf = afterFrames(2, () => {
      slot.unhideRaf = null;
      if (slot.current !== lease) return;
      slot.host.style.visibility = "";
      if (renewWebgl || hadWebgl) {
        enableWebgl(slot);
        refreshAll(slot);
      }
      focusIfWanted();
    });
  }
  if (req.onSearchReady) req.onSearchReady(slot.searchAddon);
}

// ---- releasing ------------------------------------------------------------------------------------

function releaseSlot(slot: Slot, keep: boolean): void {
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

function scheduleWebglDrop(slot: Slot): void {
  if (slot.webglReapTimer !== null) clearTimeout(slot.webglReapTimer);
  slot.webglReapTimer = setTimeout(() => {
    slot.webglReapTimer = null;
    if (slot.current === null || slot.parked) dropWebgl(slot);
  }, WEBGL_DROP_MS);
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

function parkSlot(slot: Slot): void {
  slot.parked = true;
  slot.flow.background = true;
  slot.host.style.display = "none";
  scheduleWebglDrop(slot);
}

function unparkSlot(slot: Slot, refresh: boolean): void {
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


// ---- the lease ------------------------------------------------------------------------------------

/** The size and screen kind of an emulator when its leaf let it go. */
export interface ReleasedSize {
  cols: number;
  rows: number;
  altScreen: boolean;
}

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

// ---- WebGL ------------------------------------------------------------------------------------------

function enableWebgl(slot: Slot): void {
  if (slot.webglAddon !== null || !slot.term.element) return;
  if (!terminalWebglWanted(prefs().terminalWebglEnabled) || imageBackground()) return;
  const before = new Set(slot.host.querySelectorAll("canvas"));
  let addon: WebglAddon | null = null;
  try {
    addon = new WebglAddon();
    const loaded = addon;
    loaded.onContextLoss(() => {
      if (slot.webglAddon !== loaded) return;
      dropWebgl(slot);
      if (slot.webglRetryTimer !== null) clearTimeout(slot.webglRetryTimer);
      slot.webglRetryTimer = setTimeout(() => {
        slot.webglRetryTimer = null;
        if (slot.current !== null && !slot.parked && terminalWebglWanted(prefs().terminalWebglEnabled)) {
          enableWebgl(slot);
          refreshAll(slot);
        }
      }, WEBGL_RETRY_MS);
    });
    slot.term.loadAddon(loaded);
    slot.webglAddon = loaded;
    slot.webglCanvases = [...slot.host.querySelectorAll("canvas")].filter((c) => !before.has(c));
  } catch (err) {
    console.warn("[tavro-webgl] unavailable:", err);
    try {
      addon?.dispose();
    } catch {
      // never activated
    }
    slot.webglAddon = null;
    slot.webglCanvases = [];
  }
}

function dropWebgl(slot: Slot): void {
  const addon = slot.webglAddon;
  if (addon === null) return;
  for (const canvas of slot.webglCanvases) {
    try {
      const gl = (canvas.getContext("webgl2") ?? canvas.getContext("webgl")) as WebGLRenderingContext | null;
      if (gl && !gl.isContextLost()) gl.getExtension("WEBGL_lose_context")?.loseContext();
      canvas.width = 0;
      canvas.height = 0;
    } catch {
      // the canvas is gone already
    }
  }
  try {
    addon.dispose();
  } catch (err) {
    console.warn("[tavro-webgl] dispose failed:", err);
  }
  slot.webglAddon = null;
  slot.webglCanvases = [];
}


// ---- cursor blink and window focus -------------------------------------------------------------------

let windowFocused = typeof document !== "undefined" ? document.visibilityState === "visible" && document.hasFocus() : false;
let focusTracking = false;

function trackWindowFocus(): void {
  if (focusTracking || typeof window === "undefined") return;
  focusTracking = true;
  const update = () => {
    const focused = document.visibilityState === "visible" && document.hasFocus();
    if (focused === windowFocused) return;
    windowFocused = focused;
    for (const slot of slots) updateCursorBlink(slot);
  };
  window.addEventListener("focus", update);
  window.addEventListener("blur", update);
  document.addEventListener("visibilitychange", update);
}

function updateCursorBlink(slot: Slot): void {
  trackWindowFocus();
  const blink = prefs().terminalCursorBlink && windowFocused && (slot.current?.tenant.isFocused() ?? false);
  if (slot.term.options.cursorBlink !== blink) slot.term.options.cursorBlink = blink;
}

// ---- theme ------------------------------------------------------------------------------------------

let themeObserver: MutationObserver | null = null;
let themePending: (() => void) | null = null;

/** Reads the terminal colours again and gives them to every emulator. */
export function applyThemeToSlots(): void {
  const theme = terminalTheme(imageBackground());
  for (const slot of slots) slot.term.options.theme = theme;
}

function scheduleThemeApply(): void {
  if (themePending !== null) return;
  themePending = afterFrames(1, () => {
    themePending = null;
    applyThemeToSlots();
  });
}

// The active theme writes its colours on the root element; follow it on the next frame.
function watchThemeChanges(): void {
  if (themeObserver || typeof MutationObserver === "undefined") return;
  themeObserver = new MutationObserver(scheduleThemeApply);
  themeObserver.observe(document.documentElement, { attributes: true, attributeFilter: ["style", "class", "data-theme"] });
}

// ---- preference appliers -----------------------------------------------------------------------------

function refitAfterMetrics(slot: Slot): void {
  if (slot.current !== null && !slot.parked) fitSlot(slot, true);
  else slot.lastW = -1;
}

export function applyPrefsToSlots(next: PrefsState, prev: PrefsState): void {
  const metrics =
    next.terminalFontSize !== prev.terminalFontSize ||
    next.zoomLevel !== prev.zoomLevel ||
    next.terminalLetterSpacing !== prev.terminalLetterSpacing ||
    next.terminalFontFamily !== prev.terminalFontFamily;
  const background = imageBackground(next) !== imageBackground(prev);
  for (const slot of slots) {
    const o = slot.term.options;
    if (metrics) {
      const family = resolveMonoFontFamily(next.terminalFontFamily);
      const size = fontSize(next);
      if (o.fontFamily !== family) o.fontFamily = family;
      if (o.fontSize !== size) o.fontSize = size;
      if (o.letterSpacing !== next.terminalLetterSpacing) o.letterSpacing = next.terminalLetterSpacing;
      refitAfterMetrics(slot);
    }
    if (o.fontWeight !== next.terminalFontWeight) o.fontWeight = next.terminalFontWeight;
    if (o.scrollback !== next.terminalScrollback) o.scrollback = next.terminalScrollback;
    if (terminalWebglWanted(next.terminalWebglEnabled) !== terminalWebglWanted(prev.terminalWebglEnabled)) {
      if (!terminalWebglWanted(next.terminalWebglEnabled)) dropWebgl(slot);
      else if (slot.current !== null && !slot.parked) {
        enableWebgl(slot);
        refreshAll(slot);
      }
    }
    if (background) {
      if (imageBackground(next)) dropWebgl(slot);
      else if (slot.current !== null && !slot.parked) enableWebgl(slot);
      o.theme = terminalTheme(imageBackground(next));
      refreshAll(slot);
    }
    if (next.terminalCursorBlink !== prev.terminalCursorBlink) updateCursorBlink(slot);
  }
}

let prefsWatch: (() => void) | null = null;

/** Follows the terminal preferences for every emulator (once per page). */
export function watchTerminalPrefs(): void {
  prefsWatch ??= prefsStore.subscribe((next, prev) => applyPrefsToSlots(next, prev));
}

// ---- search ------------------------------------------------------------------------------------------

export const SEARCH_DECORATIONS = {
  matchBackground: "#515c6a",
  activeMatchBackground: "#d18616",
  matchOverviewRuler: "#d18616",
  activeMatchColorOverviewRuler: "#d18616",
} as const;

/** Finds the next (or previous) match of `text`, incremental, with decorations; empty text clears. */
export function searchTerminal(search: SearchAddon, text: string, direction: "next" | "previous", incremental = false): boolean {
  if (text === "") {
    search.clearDecorations();
    return false;
  }
  const options = { incremental, decorations: SEARCH_DECORATIONS };
  return direction === "next" ? search.findNext(text, options) : search.findPrevious(text, options);
}
