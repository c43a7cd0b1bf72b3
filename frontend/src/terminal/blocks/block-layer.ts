// The command-block side of the leaf registry: a tracker on each block-mode leaf's emulator, the
// hand-off of the keyboard between the input bar and the terminal as the mode changes, and the
// raw terminal a block-mode pane falls back to when its shell sends no marks (or when the user
// asks for it), so that a program reading the terminal gets its keys. The leaf's `block` fields
// are written here only.
import type { IDisposable, Terminal } from "@xterm/xterm";
import { type LeafId, parseLeafId } from "../../panes/leaf-id";
import { acceptOsc7, reportCommandFinished, reportLeafCwd, setLeafCommandRunning } from "../leaves/leaf-osc";
import { allLeaves, type BlockMode, getLeaf, type LeafSession, provideBlockOsc } from "../leaves/leaf-registry";
import {
  CLEAR_SHELL_LINE,
  clearTypedAhead,
  interruptLeaf,
  notifyLeaf,
  provideCommandSent,
  provideKeyboardHandOff,
  typeIntoBar,
} from "../leaves/leaf-input";
import { overlayHoldsFocus } from "../../ui/menu-guard";
import type { SavedBlocks } from "./saved-blocks";
import { BlockTracker } from "./tracker";
import { shellLineForBar } from "../typed-line";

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
  /** The blocks of an emulator the pane lost, until the one it gets next has replayed its screen. */
  saved: SavedBlocks | null;
}

const states = new Map<LeafId, LayerState>();

function stateOf(leafId: LeafId): LayerState {
  let s = states.get(leafId);
  if (!s) {
    s = { raw: false, fallback: false, marksSeen: false, timer: null, prompts: 0, saved: null };
    states.set(leafId, s);
  }
  return s;
}

export function trackerOf(leafId: LeafId): BlockTracker | null {
  const t = getLeaf(leafId)?.block.tracker;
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
  return leaf.slot.lease?.showing ? leaf.slot.lease.term : null;
}

/** Whether text typed into the pane belongs in its input bar: a block-mode pane at its prompt, not raw. */
export function barTakesText(leafId: LeafId): boolean {
  const leaf = getLeaf(leafId);
  return !!leaf && leaf.blocks && !leaf.disposed && leaf.block.mode === "prompt" && !isRawInput(leafId);
}

/**
 * Ctrl+C from the input bar: at the shell's prompt the bar only drops its text (the shell has
 * nothing to stop, and an interrupt would leave a "^C" line); otherwise the shell or what it
 * runs gets the interrupt.
 */
export function interruptFromBar(leafId: LeafId): void {
  const leaf = getLeaf(leafId);
  if (!leaf) return;
  if (leaf.block.mode === "prompt" && stateOf(leafId).marksSeen) return;
  interruptLeaf(leafId);
}

/**
 * What the shell's own line holds at its prompt (keys typed while the last command ran that it
 * did not read) moves into the bar, and the shell's line is emptied: nothing typed is lost and
 * nothing is left there to be glued to the next command. The screen says whether the shell holds
 * anything (a program that read the keys leaves nothing); the keys themselves say what, since
 * the shell may not have shown all of them yet when it is looked at.
 */
function takeShellLine(leaf: LeafSession, tracker: BlockTracker): void {
  const s = stateOf(leaf.leafId);
  if (!leaf.input.typedAhead || s.raw || leaf.block.mode !== "prompt" || leaf.disposed || leaf.pty.exited) return;
  const shown = tracker.shellLineText();
  if (shown === null || shown.trim() === "") return;
  const text = shellLineForBar(leaf.input.typedLine, shown);
  clearTypedAhead(leaf);
  // After the keys on their way to the shell: it reads them into its line, then empties it.
  leaf.pty.handle?.write(CLEAR_SHELL_LINE);
  // In front of what was typed into the bar since the prompt came back: they came first.
  typeIntoBar(leaf.leafId, text, "front");
}

/** The input bar takes the keys: a prompt, no raw mode, and a bar to take them. */
function barTakesKeys(leaf: LeafSession): boolean {
  return leaf.block.mode === "prompt" && !isRawInput(leaf.leafId) && leaf.input.focus !== null;
}

/** Sends the keys where the mode wants them: the running program, or the input bar at a prompt. */
export function handOff(leaf: LeafSession): void {
  if (leaf.disposed) return;
  const term = shownTerm(leaf);
  const toBar = barTakesKeys(leaf);
  const wanted = leaf.visibleNow && leaf.focusedNow && !overlayHoldsFocus();
  // The bar takes the keyboard before the terminal lets it go, so that no key typed in between
  // lands nowhere.
  if (toBar && wanted) leaf.input.focus?.();
  if (term && !leaf.pty.exited) {
    leaf.slot.lease?.setInput(true);
    if (term.textarea) term.textarea.disabled = toBar;
  }
  if (!toBar && wanted) term?.focus();
}

function modeChanged(leaf: LeafSession, mode: BlockMode): void {
  const was = leaf.block.mode;
  leaf.block.mode = mode;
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

/** The keys the integration scripts bind to draw the next prompt as the user's own, and back. */
const RAW_ON = "\x1b[9001~";
const RAW_OFF = "\x1b[9002~";

/**
 * Switches the leaf between the input bar and the raw terminal. A shell with the integration
 * draws a fresh prompt for the change: its own prompt in the raw view, the blank rows for the bar;
 * what was typed into its line in the raw view moves into the bar.
 */
export function toggleBlockInput(leafId: LeafId): void {
  const leaf = getLeaf(leafId);
  if (!leaf?.blocks || leaf.disposed) return;
  const raw = !isRawInput(leafId);
  const pty = leaf.pty.handle;
  if (stateOf(leafId).marksSeen && pty && !leaf.pty.exited && leaf.block.mode === "prompt") {
    const typed = raw ? "" : (trackerOf(leafId)?.shellLineText() ?? "");
    if (typed.trim() !== "") typeIntoBar(leafId, typed, "front");
    pty.write(`${CLEAR_SHELL_LINE}${raw ? RAW_ON : RAW_OFF}\r`);
  }
  setRaw(leaf, raw, false);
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
  leaf.block.tracker = tracker;
  leaf.block.mode = tracker.mode;
  // At a prompt a click into the terminal means the input bar.
  const textarea = term.textarea;
  const onFocus = () => {
    if (barTakesKeys(leaf)) handOff(leaf);
  };
  textarea?.addEventListener("focus", onFocus);
  const disposers = [
    ...tracker.attach(),
    watchForMarks(leaf, term),
    term.onWriteParsed(() => takeShellLine(leaf, tracker)),
    {
      dispose: () => {
        textarea?.removeEventListener("focus", onFocus);
        // The emulator goes to another pane: its blocks wait for the screen's replay elsewhere.
        if (!leaf.disposed) stateOf(leafId).saved = tracker.saveState();
        if (leaf.block.tracker === tracker) leaf.block.tracker = null;
        notifyLeaf(leafId);
      },
    },
  ];
  handOff(leaf);
  notifyLeaf(leafId);
  return disposers;
}

/** The emulator now showing the leaf has replayed its saved screen: the blocks saved with it come back. */
function restoreBlocks(leafId: LeafId): void {
  const s = states.get(leafId);
  const saved = s?.saved ?? null;
  if (!s || saved === null) return;
  s.saved = null;
  trackerOf(leafId)?.restoreState(saved);
  notifyLeaf(leafId);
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

let uninstall: (() => void) | null = null;

/**
 * Makes block-mode leaves use the tracker, and the toggle event switch their input; once per page.
 * Answers how to take it out again (tests).
 */
export function installBlockLayer(): () => void {
  if (uninstall) return uninstall;
  const releases = [
    provideBlockOsc({
    registerOsc,
    restore: restoreBlocks,
    focus: (leafId) => {
      const leaf = getLeaf(leafId);
      if (!leaf) return;
      if (barTakesKeys(leaf)) leaf.input.focus?.();
      else shownTerm(leaf)?.focus();
    },
    shown: (leafId) => {
      const leaf = getLeaf(leafId);
      if (leaf) handOff(leaf);
    },
    // What the command did not read is the shell's next line (the bar's, at a prompt): its echo
    // is no output of the command.
    typedAheadErase: (leafId, term, typed) => {
      const tracker = trackerOf(leafId);
      return tracker?.term === term ? tracker.typedEchoEraser(typed) : null;
    },
    }),
    provideKeyboardHandOff({ barTakesKeys, handOff }),
    provideCommandSent((leaf) => trackerOf(leaf.leafId)?.expectCommand()),
  ];
  const toggle = () => {
    const leaf = activeBlockLeaf();
    if (leaf) toggleBlockInput(leaf.leafId);
  };
  if (typeof window !== "undefined") window.addEventListener(TOGGLE_INPUT_EVENT, toggle);
  uninstall = () => {
    for (const release of releases) release();
    if (typeof window !== "undefined") window.removeEventListener(TOGGLE_INPUT_EVENT, toggle);
    uninstall = null;
  };
  return uninstall;
}
