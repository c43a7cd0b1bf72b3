// A small pool of emulators ("slots") that terminal panes borrow. Emulators are expensive and a
// user may keep dozens of panes, so a hidden pane keeps its emulator only while it needs one;
// otherwise its screen is serialized and replayed when it gets an emulator again. This file makes
// slots and picks one for a leaf; what a slot is lives in slot.ts, and each concern per emulator in
// a slot-*.ts file of its own (fitting, keys, copy and paste, WebGL, snapshots, release, theme, preferences).
// A pane holds its slot through a lease (`leaseSlot`), which answers "gone" once the pool has
// handed the slot to another pane; the pool reaches the pane through the tenant it leased to.
import "@xterm/xterm/css/xterm.css";
import { FitAddon } from "@xterm/addon-fit";
import { WebLinksAddon } from "@xterm/addon-web-links";
import { Terminal } from "@xterm/xterm";
import { nativeOpener } from "../../lib/native-plugins";
import { isMac } from "../../lib/platform";
import { keepUnchangedDomRows } from "../dom-rows";
import { emulatorOptions } from "../emulator-options";
import { WriteFlow } from "../flow-control";
import { afterFrames } from "../frame-wait";
import { isStatusStringReply, opensLink } from "../keys";
import { overlayHoldsFocus } from "../../ui/menu-guard";
import {
  type AttachRequest,
  cancelTimers,
  disposeOsc,
  isAltScreen,
  markUsed,
  moveHost,
  now,
  recyclerElement,
  refreshAll,
  type Slot,
  type SlotHold,
  slots,
  type SlotTenant,
} from "./slot";
import { watchMiddleButton, watchSelection } from "./slot-clipboard";
import { updateCursorBlink } from "./slot-cursor-blink";
import { fitSlot, watchContainer } from "./slot-fit";
import { answerTarget, handleKey } from "./slot-input";
import { SlotLease } from "./slot-lease";
import { releaseSlot, unparkSlot } from "./slot-release";
import { lazySearch } from "./slot-search";
import { loadSerializer } from "./slot-serialize";
import { openWithStylesInHead } from "./slot-styles";
import { handOverRetained } from "./slot-snapshot";
import { watchThemeChanges } from "./slot-theme";
import { dropWebgl, enableWebgl } from "./slot-webgl";

export const MAX_SLOTS = 5;
const WEBGL_RENEW_IDLE_MS = 10_000;
let nextSlotId = 0;

// ---- creating ------------------------------------------------------------------

function createSlot(): Slot {
  const term = new Terminal(emulatorOptions());
  const fitAddon = new FitAddon();
  term.loadAddon(fitAddon);
  if (slots.length > 0) void loadSerializer();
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
  openWithStylesInHead(term, host);
  // A program that redraws a few cells rebuilds a few rows, not every row between them.
  keepUnchangedDomRows(term);

  const slot: Slot = {
    id,
    term,
    fitAddon,
    search: lazySearch(term),
    serializeAddon: null,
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

function acquire(held: SlotLease | null): { slot: Slot; takenFrom: SlotHold | null } {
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
    if (req.onSearchReady) req.onSearchReady(showing.search);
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
    // A block pane at its prompt leaves the keyboard off (its input bar takes the keys): the next
    // leaf starts with it on, or a plain pane could never be focused.
    if (slot.term.textarea) slot.term.textarea.disabled = false;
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
  if (req.onSearchReady) req.onSearchReady(slot.search);
}
