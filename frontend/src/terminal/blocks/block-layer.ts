// The command-block side of the leaf registry: a tracker on each block-mode leaf's emulator, the
// hand-off of the keyboard between the input bar and the terminal as the mode changes, and the
// raw terminal a block-mode pane falls back to when its shell sends no marks (or when the user
// asks for it), so that a program reading the terminal gets its keys.
import type { IDisposable, Terminal } from "@xterm/xterm";
import { type LeafId, parseLeafId } from "../../panes/leaf-id";
import {
  acceptOsc7,
  allLeaves,
  type BlockMode,
  getLeaf,
  type LeafSession,
  reportCommandFinished,
  reportLeafCwd,
  setBlockOscProvider,
  setLeafCommandRunning,
} from "../leaf-sessions";
import { notifyLeaf } from "../leaf-input";
import { BlockTracker } from "./tracker";

/** How long a block-mode pane waits for its shell's first mark before it hands the keys to the terminal. */
export const NO_MARKS_MS = 4_000;
/** The window event of `terminal.toggleInput`. */
export const TOGGLE_INPUT_EVENT = "tavro:toggle-block-input";

interface LayerState {
  /** Keys go to the terminal even at a prompt. */
  raw: boolean;
  /** `raw` was set because no marks came (a later mark ends it). */
  fallback: boolean;
  marksSeen: boolean;
  timer: ReturnType<typeof setTimeout> | null;
  /** Rises on every change into "prompt". */
  prompts: number;
}

const states = new Map<LeafId, LayerState>();

function stateOf(leafId: LeafId): LayerState {
  let s = states.get(leafId);
  if (!s) {
    s = { raw: false, fallback: false, marksSeen: false, timer: null, prompts: 0 };
    states.set(leafId, s);
  }
  return s;
}

export function trackerOf(leafId: LeafId): BlockTracker | null {
  const t = getLeaf(leafId)?.blockDecorations;
  return t instanceof BlockTracker ? t : null;
}

/** Whether the pane's keys go to the raw terminal at a prompt (no input bar). */
export function isRawInput(leafId: LeafId): boolean {
  return states.get(leafId)?.raw ?? false;
}

export function promptCount(leafId: LeafId): number {
  return states.get(leafId)?.prompts ?? 0;
}

function shownTerm(leaf: LeafSession): Terminal | null {
  return leaf.lease?.showing ? leaf.lease.term : null;
}

/** The input bar takes the keys: a prompt, no raw mode, and a bar to take them. */
function barTakesKeys(leaf: LeafSession): boolean {
  return leaf.blockMode === "prompt" && !isRawInput(leaf.leafId) && leaf.inputFocus !== null;
}

/** Sends the keys where the mode wants them: the running program, or the input bar at a prompt. */
export function handOff(leaf: LeafSession): void {
  if (leaf.disposed) return;
  const term = shownTerm(leaf);
  const toBar = barTakesKeys(leaf);
  if (term && !leaf.shellExited) {
    leaf.lease?.setInput(true);
    if (term.textarea) term.textarea.disabled = toBar;
  }
  if (leaf.visibleNow && leaf.focusedNow) {
    if (!toBar) term?.focus();
    else
      setTimeout(() => {
        if (!leaf.disposed && leaf.visibleNow && leaf.focusedNow && barTakesKeys(leaf)) leaf.inputFocus?.();
      }, 0);
  }
}

function modeChanged(leaf: LeafSession, mode: BlockMode): void {
  const was = leaf.blockMode;
  leaf.blockMode = mode;
  if (mode === "prompt" && was !== "prompt") stateOf(leaf.leafId).prompts += 1;
  setLeafCommandRunning(leaf.leafId, mode !== "prompt");
  handOff(leaf);
  notifyLeaf(leaf.leafId);
}

function setRaw(leaf: LeafSession, raw: boolean, fallback: boolean): void {
  const s = stateOf(leaf.leafId);
  if (s.raw === raw && s.fallback === fallback) return;
  s.raw = raw;
  s.fallback = raw && fallback;
  handOff(leaf);
  notifyLeaf(leaf.leafId);
}

/** Switches the leaf between the input bar and the raw terminal. */
export function toggleBlockInput(leafId: LeafId): void {
  const leaf = getLeaf(leafId);
  if (!leaf?.blocks || leaf.disposed) return;
  setRaw(leaf, !isRawInput(leafId), false);
}

function watchForMarks(leaf: LeafSession, term: Terminal): IDisposable {
  const s = stateOf(leaf.leafId);
  if (s.marksSeen) return { dispose: () => {} };
  // The wait starts with the shell's first output, not with the pane.
  const first = term.onWriteParsed(() => {
    first.dispose();
    if (s.marksSeen || s.timer !== null) return;
    s.timer = setTimeout(() => {
      s.timer = null;
      const now = getLeaf(leaf.leafId);
      if (now === leaf && !s.marksSeen && !leaf.disposed) setRaw(leaf, true, true);
    }, NO_MARKS_MS);
  });
  return first;
}

function markSeen(leaf: LeafSession): void {
  const s = stateOf(leaf.leafId);
  if (s.marksSeen) return;
  s.marksSeen = true;
  if (s.timer !== null) clearTimeout(s.timer);
  s.timer = null;
  if (s.fallback) setRaw(leaf, false, false);
}

function registerOsc(leafId: LeafId, term: Terminal): IDisposable[] {
  const leaf = getLeaf(leafId);
  if (!leaf) return [];
  for (const [id, s] of states) {
    if (getLeaf(id)) continue;
    if (s.timer !== null) clearTimeout(s.timer);
    states.delete(id);
  }
  const tracker = new BlockTracker(term, {
    readCwd: (payload) => acceptOsc7(leaf, payload),
    onCwd: (cwd) => reportLeafCwd(leafId, cwd),
    onMode: (mode) => modeChanged(leaf, mode),
    onView: () => notifyLeaf(leafId),
    onMark: (letter) => {
      markSeen(leaf);
      if (letter === "D") reportCommandFinished(leafId);
    },
  });
  leaf.blockDecorations = tracker;
  leaf.blockMode = tracker.mode;
  // At a prompt a click into the terminal means the input bar.
  const textarea = term.textarea;
  const onFocus = () => {
    if (barTakesKeys(leaf)) handOff(leaf);
  };
  textarea?.addEventListener("focus", onFocus);
  const disposers = [
    ...tracker.attach(),
    watchForMarks(leaf, term),
    {
      dispose: () => {
        textarea?.removeEventListener("focus", onFocus);
        if (leaf.blockDecorations === tracker) leaf.blockDecorations = null;
        notifyLeaf(leafId);
      },
    },
  ];
  handOff(leaf);
  notifyLeaf(leafId);
  return disposers;
}

/** The leaf the block shortcuts act on: the block-mode pane holding the keyboard, else the visible, focused one. */
export function activeBlockLeaf(): LeafSession | null {
  const usable = (l: LeafSession | null): l is LeafSession => l !== null && l.blocks && l.visibleNow && !l.disposed;
  const holder = typeof document === "undefined" ? null : document.activeElement?.closest("[data-tavro-terminal]");
  const id = holder ? parseLeafId(holder.getAttribute("data-tavro-terminal") ?? "") : null;
  const focused = id === null ? null : getLeaf(id);
  if (usable(focused)) return focused;
  return allLeaves().find((l) => usable(l) && l.focusedNow) ?? null;
}

/** Selects the previous (−1) or next (+1) block of the active block-mode leaf. */
export function navigateBlocks(d: -1 | 1): void {
  const leaf = activeBlockLeaf();
  const tracker = leaf ? trackerOf(leaf.leafId) : null;
  tracker?.navigate(d);
  if (leaf) notifyLeaf(leaf.leafId);
}

let installed = false;

/** Makes block-mode leaves use the tracker, and the toggle event switch their input; once per page. */
export function installBlockLayer(): void {
  if (installed) return;
  installed = true;
  setBlockOscProvider({
    registerOsc,
    shown: (leafId) => {
      const leaf = getLeaf(leafId);
      if (leaf) handOff(leaf);
    },
  });
  if (typeof window !== "undefined") {
    window.addEventListener(TOGGLE_INPUT_EVENT, () => {
      const leaf = activeBlockLeaf();
      if (leaf) toggleBlockInput(leaf.leafId);
    });
  }
}
