// A small pool of emulators ("slots") that terminal panes borrow. Emulators are expensive and a
// user may keep dozens of panes, so a hidden pane keeps its emulator only while it needs one;
// otherwise its screen is serialized and replayed when it gets an emulator again. The pool owns
// everything per emulator: options, theme, keys, copy and paste, fitting, the WebGL renderer.
import "@xterm/xterm/css/xterm.css";
import { FitAddon } from "@xterm/addon-fit";
import { SearchAddon } from "@xterm/addon-search";
import { SerializeAddon } from "@xterm/addon-serialize";
import { WebglAddon } from "@xterm/addon-webgl";
import { type IDisposable, type ITerminalOptions, Terminal } from "@xterm/xterm";
import { resolveMonoFontFamily } from "../appearance/fonts";
import { isMac } from "../lib/platform";
import { type PrefsState, prefsStore } from "../lib/prefs";
import { WriteFlow } from "./flow-control";
import { decideKey, isStatusStringReply } from "./keys";
import { terminalTheme } from "./terminal-theme";

export const MAX_SLOTS = 5;
const FIT_DELAY_MS = 8;
const PTY_RESIZE_DELAY_MS = 256;
const MAX_SERIALIZED_ROWS = 5_000;
const WEBGL_RETRY_MS = 250;
const WEBGL_RENEW_IDLE_MS = 10_000;
const WEBGL_DROP_MS = 30_000;
const SLOT_REAP_MS = 45_000;

/** What a slot needs of the leaf it shows. */
export interface LeafPty {
  writeToPty(text: string): void;
  writeBytesToPty(bytes: Uint8Array): void;
  resizePty(cols: number, rows: number): void;
  kickPty(cols: number, rows: number): void;
}

export interface SlotSnapshot {
  snapshot: string | null;
  cols: number;
  rows: number;
  altScreen: boolean;
}

/** The leaf side, as the pool sees it. */
export interface LeafSide {
  resolveLeaf(leafId: string): LeafPty | null;
  /** Makes the leaf let its slot go (it calls `releaseLeafSlot`). */
  evictLeaf(leafId: string): void;
  isLeafFocused(leafId: string): boolean;
  isLeafBlocks(leafId: string): boolean;
  isLeafBusy(leafId: string): boolean;
  isLeafVisible(leafId: string): boolean;
  storeSnapshot(leafId: string, snapshot: SlotSnapshot): void;
  /** A snapshot of the leaf is being taken (true) or has been stored (false). */
  snapshotPending(leafId: string, pending: boolean): void;
  /** Output that had not reached the emulator when the leaf lost it, in order. */
  requeueOutput(leafId: string, chunks: Uint8Array[]): void;
}

export interface AttachRequest {
  leafId: string;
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
  currentLeafId: string | null;
  retainedLeafId: string | null;
  /** The leaf whose output the emulator holds (it changes once earlier output is parsed). */
  contentLeafId: string | null;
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
let leafSide: LeafSide | null = null;
let recycler: HTMLDivElement | null = null;

export function registerLeafSide(side: LeafSide): void {
  leafSide = side;
}

/** Every slot, for inspection. */
export function allSlots(): readonly Slot[] {
  return slots;
}

function now(): number {
  return performance.now();
}

// A web view may hold animation frames back (a window that is not shown yet), so waiting for
// frames is bounded by a timer.
const FRAME_WAIT_LIMIT_MS = 100;

/** Runs `action` after `frames` animation frames, or after the time limit; answers a cancel. */
function afterFrames(frames: number, action: () => void): () => void {
  let raf = 0;
  let done = false;
  const finish = () => {
    if (done) return;
    done = true;
    cancelAnimationFrame(raf);
    clearTimeout(timer);
    action();
  };
  const timer = setTimeout(finish, FRAME_WAIT_LIMIT_MS);
  let left = frames;
  const step = () => {
    if (--left <= 0) finish();
    else raf = requestAnimationFrame(step);
  };
  raf = requestAnimationFrame(step);
  return () => {
    done = true;
    cancelAnimationFrame(raf);
    clearTimeout(timer);
  };
}

function prefs(): PrefsState {
  return prefsStore.getState();
}

function imageBackground(p: PrefsState = prefs()): boolean {
  return p.backgroundKind === "image" && p.backgroundImageId !== null && p.backgroundImageId !== "";
}

function fontSize(p: PrefsState): number {
  return Math.max(4, Math.round(p.terminalFontSize * p.zoomLevel));
}

function emulatorOptions(): ITerminalOptions {
  const p = prefs();
  return {
    fontFamily: resolveMonoFontFamily(p.terminalFontFamily),
    fontWeight: p.terminalFontWeight,
    letterSpacing: p.terminalLetterSpacing,
    fontSize: fontSize(p),
    theme: terminalTheme(imageBackground(p)),
    cursorBlink: false,
    cursorStyle: "bar",
    cursorInactiveStyle: "outline",
    scrollback: p.terminalScrollback,
    allowProposedApi: true,
    allowTransparency: true,
    minimumContrastRatio: 1,
  };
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

export function clipboardWrite(text: string): void {
  try {
    void navigator.clipboard?.writeText(text).catch(() => {});
  } catch {
    // no clipboard in this context
  }
}

async function clipboardRead(): Promise<string> {
  try {
    return (await navigator.clipboard?.readText()) ?? "";
  } catch {
    return "";
  }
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
  const id = nextSlotId++;
  const host = document.createElement("div");
  host.setAttribute("data-tavro-slot", String(id));
  host.style.width = "100%";
  host.style.height = "100%";
  recyclerElement().appendChild(host);
  term.open(host);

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
    currentLeafId: null,
    retainedLeafId: null,
    contentLeafId: null,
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
function answerTarget(slot: Slot): LeafPty | null {
  const leafId = slot.contentLeafId;
  if (leafId === null || (leafId !== slot.currentLeafId && leafId !== slot.retainedLeafId)) return null;
  return leafSide?.resolveLeaf(leafId) ?? null;
}

function handleKey(slot: Slot, ev: KeyboardEvent): boolean {
  const decision = decideKey(ev, isMac);
  if (decision.kind === "composition") return false;
  const leafId = slot.currentLeafId;
  if (leafId === null) return false;
  const leaf = leafSide?.resolveLeaf(leafId);
  if (!leaf) return true;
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
      if (ev.type === "keydown") {
        void clipboardRead().then((text) => {
          if (text !== "" && slot.currentLeafId === leafId) slot.term.paste(text);
        });
      }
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
  const leafId = slot.retainedLeafId;
  slot.retainedLeafId = null;
  if (leafId === null) {
    if (then) slot.flow.after(then);
    return;
  }
  const side = leafSide;
  const waiting = slot.flow.takeQueued();
  if (waiting.length > 0) side?.requeueOutput(leafId, waiting);
  side?.snapshotPending(leafId, true);
  let done = false;
  const complete = () => {
    if (done) return;
    done = true;
    slot.handovers.delete(complete);
    if (slot.contentLeafId === leafId) {
      side?.storeSnapshot(leafId, takeSnapshot(slot));
      disposeOsc(slot);
      slot.contentLeafId = null;
    }
    side?.snapshotPending(leafId, false);
  };
  slot.handovers.add(complete);
  slot.flow.after(() => {
    complete();
    then?.();
  });
}

// ---- acquiring and binding ----------------------------------------------------------------------

function score(slot: Slot): number {
  const side = leafSide;
  const leafId = slot.currentLeafId;
  if (!side || leafId === null) return slot.lastUsedAt / 1e12;
  return (
    (side.isLeafVisible(leafId) ? 1000 : 0) +
    (isAltScreen(slot) ? 100 : 0) +
    (side.isLeafBusy(leafId) ? 80 : 0) +
    (side.isLeafBlocks(leafId) ? 50 : 0) +
    (side.isLeafFocused(leafId) ? 10 : 0) +
    slot.lastUsedAt / 1e12
  );
}

function acquire(leafId: string): { slot: Slot; takenFrom: string | null } {
  const free = slots.filter((s) => s.currentLeafId === null);
  const own = free.find((s) => s.retainedLeafId === leafId);
  if (own) return { slot: own, takenFrom: null };
  const empty = free.find((s) => s.retainedLeafId === null);
  if (empty) return { slot: empty, takenFrom: null };
  if (slots.length < MAX_SLOTS) return { slot: createSlot(), takenFrom: null };
  if (free.length > 0) {
    const oldest = free.reduce((a, b) => (b.lastUsedAt < a.lastUsedAt ? b : a));
    return { slot: oldest, takenFrom: null };
  }
  const lowest = slots.reduce((a, b) => (score(b) < score(a) ? b : a));
  return { slot: lowest, takenFrom: lowest.currentLeafId };
}

export function slotShowing(leafId: string): Slot | null {
  return slots.find((s) => s.currentLeafId === leafId) ?? null;
}

/** The slot that shows the leaf, or the free slot that still keeps its screen. */
export function slotFor(leafId: string): Slot | null {
  return slots.find((s) => s.currentLeafId === leafId || s.retainedLeafId === leafId) ?? null;
}

function markUsed(slot: Slot): void {
  slot.lastUsedAt = now();
}

function containerOf(slot: Slot): HTMLElement | null {
  const parent = slot.host.parentElement;
  return parent && parent !== recycler ? parent : null;
}

/** Fits the emulator to its container; tells the native session when the cell size changed. */
function fitSlot(slot: Slot, syncPty: boolean): void {
  const container = containerOf(slot);
  if (!container) return;
  try {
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
  const leafId = slot.currentLeafId;
  if (leafId === null) return;
  const { cols, rows } = slot.term;
  if (cols === slot.ptyCols && rows === slot.ptyRows) return;
  slot.ptyCols = cols;
  slot.ptyRows = rows;
  leafSide?.resolveLeaf(leafId)?.resizePty(cols, rows);
}

function watchContainer(slot: Slot, container: HTMLElement): void {
  slot.observer?.disconnect();
  slot.observer = null;
  if (typeof ResizeObserver === "undefined") return;
  const leafId = slot.currentLeafId;
  const observer = new ResizeObserver(() => {
    if (slot.parked) return;
    if (slot.fitTimer !== null) clearTimeout(slot.fitTimer);
    slot.fitTimer = setTimeout(() => {
      slot.fitTimer = null;
      if (slot.currentLeafId !== leafId || slot.parked) return;
      if (container.clientWidth === slot.lastW && container.clientHeight === slot.lastH) return;
      fitSlot(slot, false);
      if (slot.ptyTimer !== null) clearTimeout(slot.ptyTimer);
      slot.ptyTimer = setTimeout(() => {
        slot.ptyTimer = null;
        if (slot.currentLeafId === leafId) syncPtySize(slot);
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

/** Shows the leaf in a slot: the one already showing it, the one keeping its screen, or another. */
export function attachToSlot(req: AttachRequest): Slot {
  const showing = slotShowing(req.leafId);
  if (showing) {
    markUsed(showing);
    unparkSlot(showing, false);
    moveHost(showing, req.container);
    watchContainer(showing, req.container);
    fitSlot(showing, true);
    if (req.onSearchReady) req.onSearchReady(showing.searchAddon);
    return showing;
  }
  const { slot, takenFrom } = acquire(req.leafId);
  if (takenFrom !== null) leafSide?.evictLeaf(takenFrom);
  // A leaf that did not let go is released here; its screen is kept like any other.
  if (slot.currentLeafId !== null && slot.currentLeafId !== req.leafId) releaseSlot(slot, true);
  if (slot.retainedLeafId !== null && slot.retainedLeafId !== req.leafId) handOverRetained(slot);
  bindSlot(slot, req);
  return slot;
}

function bindSlot(slot: Slot, req: AttachRequest): void {
  const { leafId } = req;
  const fast = slot.retainedLeafId === leafId;
  const renewWebgl = slot.webglAddon === null || slot.parked || now() - slot.lastUsedAt > WEBGL_RENEW_IDLE_MS;
  const hadWebgl = slot.webglAddon !== null;

  slot.currentLeafId = leafId;
  slot.retainedLeafId = null;
  markUsed(slot);
  cancelTimers(slot);
  slot.parked = false;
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
      slot.contentLeafId = leafId;
      slot.oscDisposers = req.registerOsc(slot.term);
    });
    if (req.snapshot) {
      try {
        push(req.snapshot);
      } catch (err) {
        console.error("[tavro] snapshot replay failed:", err);
      }
    }
    if (req.altScreen) req.discardRing();
    else req.drainRing(push);
    push("\x1b[?25h");
  }

  watchContainer(slot, req.container);
  const afterContent = () => {
    if (slot.currentLeafId !== leafId) return;
    fitSlot(slot, true);
    if (!fast && req.altScreen && !req.shellExited && slot.term.cols > 0 && slot.term.rows > 0) {
      // A full-screen program redraws on a size change.
      leafSide?.resolveLeaf(leafId)?.kickPty(slot.term.cols, slot.term.rows);
    }
  };
  if (fast) afterContent();
  else slot.flow.after(afterContent);
  updateCursorBlink(slot);

  const focusIfWanted = () => {
    if (slot.currentLeafId === leafId && leafSide?.isLeafFocused(leafId)) slot.term.focus();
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
      if (slot.currentLeafId !== leafId) return;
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
  const leafId = slot.currentLeafId;
  if (keep && leafId !== null) {
    slot.retainedLeafId = leafId;
    slot.parked = true;
    slot.host.style.display = "none";
  } else {
    slot.retainedLeafId = null;
    slot.contentLeafId = null;
    disposeOsc(slot);
    slot.parked = false;
    slot.host.style.display = "";
    recyclerElement().appendChild(slot.host);
  }
  slot.observer?.disconnect();
  slot.observer = null;
  cancelTimers(slot);
  slot.host.style.visibility = "";
  slot.currentLeafId = null;
  markUsed(slot);
  scheduleWebglDrop(slot);
  scheduleReap(slot);
}

/** Lets the leaf's slot go, keeping its screen; answers the emulator's size and screen kind. */
export function releaseLeafSlot(leafId: string): { cols: number; rows: number; altScreen: boolean } | null {
  const slot = slotShowing(leafId);
  if (!slot) return null;
  const size = { cols: slot.term.cols, rows: slot.term.rows, altScreen: isAltScreen(slot) };
  releaseSlot(slot, true);
  return size;
}

function scheduleWebglDrop(slot: Slot): void {
  if (slot.webglReapTimer !== null) clearTimeout(slot.webglReapTimer);
  slot.webglReapTimer = setTimeout(() => {
    slot.webglReapTimer = null;
    if (slot.currentLeafId === null || slot.parked) dropWebgl(slot);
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
  if (slot.currentLeafId !== null) return;
  const free = slots.filter((s) => s.currentLeafId === null);
  if (free.length <= 1) return;
  free.sort((a, b) => a.lastUsedAt - b.lastUsedAt);
  if (free.indexOf(slot) === free.length - 1) return;
  // Out of the pool at once, so nothing picks it while its screen is being saved.
  const at = slots.indexOf(slot);
  if (at >= 0) slots.splice(at, 1);
  handOverRetained(slot, () => destroySlot(slot));
}

export function parkLeafSlot(leafId: string): void {
  const slot = slotShowing(leafId);
  if (!slot) return;
  slot.parked = true;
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
  slot.host.style.display = "";
  if (!wasParked && !refresh) return;
  if (prefs().terminalWebglEnabled && slot.webglAddon === null) enableWebgl(slot);
  const container = containerOf(slot);
  if (container && (container.clientWidth !== slot.lastW || container.clientHeight !== slot.lastH)) fitSlot(slot, true);
  refreshAll(slot);
}

export function unparkLeafSlot(leafId: string): void {
  const slot = slotShowing(leafId);
  if (slot) unparkSlot(slot, true);
}

/** Destroys the slot that shows or keeps the leaf (the leaf is closed for good). */
export function destroyLeafSlot(leafId: string): void {
  const slot = slotFor(leafId);
  if (slot) destroySlot(slot);
}

/** Empties the screen of the slot that shows or keeps the leaf, after what it is still parsing. */
export function clearLeafScreen(leafId: string): void {
  const slot = slotFor(leafId);
  if (!slot) return;
  slot.flow.takeQueued();
  slot.flow.after(() => {
    slot.term.clear();
    slot.term.reset();
  });
}

export function setSlotInput(leafId: string, enabled: boolean): void {
  const slot = slotShowing(leafId);
  if (slot) slot.term.options.disableStdin = !enabled;
}

export function slotInAltScreen(leafId: string): boolean {
  const slot = slotFor(leafId);
  return slot !== null && isAltScreen(slot);
}

// ---- WebGL ------------------------------------------------------------------------------------------

function enableWebgl(slot: Slot): void {
  if (slot.webglAddon !== null || !slot.term.element) return;
  if (!prefs().terminalWebglEnabled || imageBackground()) return;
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
        if (slot.currentLeafId !== null && !slot.parked && prefs().terminalWebglEnabled) {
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

/** "webgl" or "dom": the renderer of the slot showing or keeping the leaf; null without one. */
export function slotRenderer(leafId: string): "webgl" | "dom" | null {
  const slot = slotFor(leafId);
  if (!slot) return null;
  return slot.webglAddon ? "webgl" : "dom";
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

export function updateCursorBlink(slot: Slot): void {
  trackWindowFocus();
  const leafId = slot.currentLeafId;
  const blink =
    prefs().terminalCursorBlink && windowFocused && leafId !== null && (leafSide?.isLeafFocused(leafId) ?? false);
  if (slot.term.options.cursorBlink !== blink) slot.term.options.cursorBlink = blink;
}

export function updateLeafCursorBlink(leafId: string): void {
  const slot = slotShowing(leafId);
  if (slot) updateCursorBlink(slot);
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
  if (slot.currentLeafId !== null && !slot.parked) fitSlot(slot, true);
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
    if (next.terminalWebglEnabled !== prev.terminalWebglEnabled) {
      if (!next.terminalWebglEnabled) dropWebgl(slot);
      else if (slot.currentLeafId !== null && !slot.parked) {
        enableWebgl(slot);
        refreshAll(slot);
      }
    }
    if (background) {
      if (imageBackground(next)) dropWebgl(slot);
      else if (slot.currentLeafId !== null && !slot.parked) enableWebgl(slot);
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
