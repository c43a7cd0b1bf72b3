// The open leaves: what a leaf session holds, the maps that find one (by leaf and by native
// session), the block layer's OSC provider, and the few facts about a leaf every part asks.
import { singleSlot } from "../../lib/single-slot";
import type { TerminalSearch } from "../terminal-search";
import type { IDisposable, Terminal } from "@xterm/xterm";
import { isAgentRunning } from "../agent-activity";
import type { DormantRing } from "../dormant-ring";
import type { PtyHandle } from "../native-pty";
import type { LeafId } from "../../panes/leaf-id";
import type { TerminalReport, TerminalReportScanner } from "../reports";
import type { SlotTenant } from "../slots/slot";
import type { SlotLease } from "../slots/slot-lease";

export interface LeafCallbacks {
  onSearchReady?: (search: TerminalSearch) => void;
  onExit?: (code: number) => void;
  onCwd?: (cwd: string) => void;
  /** The shell the leaf's session opened with ("" for the system's default). */
  onShell?: (shell: string) => void;
}

/**
 * One open leaf. Its state comes in groups, each written by one file only (readers may be many;
 * leaf-fields.test.ts keeps it so): what stays at the top is the leaf itself and its pane's life
 * (leaf-sessions.ts).
 */
export interface LeafSession {
  leafId: LeafId;
  initialCwd: string | null;
  /** The shell the pane asks for ("" for the system's default); null: the preference at the open. */
  shell: string | null;
  blocks: boolean;
  /**
   * The native side is told the emulator's scrollback, so that it may leave out what would scroll
   * past it unseen. Automation that counts every byte of output turns it off.
   */
  elide: boolean;
  callbacks: LeafCallbacks;
  visibleNow: boolean;
  focusedNow: boolean;
  disposed: boolean;
  ready: Promise<void>;
  container: HTMLElement | null;
  /** The leaf as the emulator pool sees it. */
  tenant: SlotTenant;
  pty: PtyLink;
  slot: SlotHold;
  osc: OscReports;
  block: BlockState;
  input: InputRouting;
}

/** The leaf's native session, its output's reports and the input waiting for it (leaf-pty.ts). */
export interface PtyLink {
  handle: PtyHandle | null;
  opening: boolean;
  /** The shell its session opened with; null until it opened. */
  openedShell: string | null;
  exited: boolean;
  spawnFailed: boolean;
  /** Input typed before the session opened. */
  pendingInput: string;
  /** The marks and mode changes in the shell's output, read as it arrives. */
  reports: TerminalReportScanner;
  /** The shell has drawn a prompt with its integration mark. */
  promptSeen: boolean;
  reportListeners: Set<(report: TerminalReport) => void>;
}

/** The leaf's hold on an emulator and what it keeps while it has none (leaf-slot.ts). */
export interface SlotHold {
  /** The hold on an emulator, while it has or had one. */
  lease: SlotLease | null;
  /** The size its emulator last had (its native session is opened and kept at it). */
  cols: number;
  rows: number;
  /** The screen saved from the emulator it lost. */
  snapshot: string | null;
  /** A snapshot is being taken (the emulator is still parsing this leaf's output). */
  snapshotPending: boolean;
  snapshotWaiters: Array<() => void>;
  altScreenAtRelease: boolean;
  /** An exit code its pane has not heard yet (it had no exit callback then): told once it is bound. */
  pendingExit: number | null;
  /** Output that came while no emulator showed the leaf. */
  dormantRing: DormantRing;
  hiddenReleaseTimer: ReturnType<typeof setTimeout> | null;
}

/** What the shell reports of itself through OSC 7 and 133 (leaf-osc.ts). */
export interface OscReports {
  lastCwd: string | null;
  /** The host named by the session's first working-directory report with a host. */
  cwdHost: string | null;
  /** Between the end of a prompt and the end of its command (working-directory reports are ignored). */
  inCommand: boolean;
  commandRunning: boolean;
}

/** Block mode: the block view's side (blocks/block-layer.ts). */
export interface BlockState {
  /** "prompt", "running" or "alt". */
  mode: BlockMode;
  /** The leaf's block tracker, null while no emulator is bound. */
  tracker: unknown;
  /** Hear of mode, view and input changes (`notifyLeaf`). */
  listeners: Set<() => void>;
}

/** Block mode: the input bar's side, and where keys typed into the terminal go (leaf-input.ts). */
export interface InputRouting {
  /** Focuses this leaf's input bar while it is mounted. */
  focus: (() => void) | null;
  /** Puts text into this leaf's input bar while it is mounted: at its cursor, in place of its text, or in front of it. */
  edit: ((text: string, how: BarEdit) => void) | null;
  /** Keys reached the shell while a command ran: the shell may hold them in its own line at the next prompt. */
  typedAhead: boolean;
  /** The line those keys make, as the shell's line editor will take it (`followTypedLine`). */
  typedLine: string;
  /** The input bar's text, kept while the bar is unmounted. */
  draft: string;
  /** The input bar holds text (block listeners hear of changes). */
  active: boolean;
  /** A command was submitted from the input bar since the session opened. */
  everSubmitted: boolean;
}

export type BlockMode = "prompt" | "running" | "alt";

/** Where text put into an input bar goes: at its cursor, in place of its text, or in front of it. */
export type BarEdit = "insert" | "replace" | "front";

/** Lets the command-block layer take over OSC 7 and 133 of leaves in block mode. */
export interface BlockOscProvider {
  registerOsc(leafId: LeafId, term: Terminal): IDisposable[];
  /** The leaf's saved screen has been replayed into a new emulator (before the output held meanwhile). */
  restore?(leafId: LeafId): void;
  /** A block-mode leaf became visible or focused: the layer decides where the keys go. */
  shown?(leafId: LeafId): void;
  /** Focuses a block-mode leaf: its input bar at a prompt, else its terminal. */
  focus?(leafId: LeafId): void;
  /**
   * A command ends (its end mark is next in `term`'s output) while keys typed during it, making
   * `typed`, wait for the shell: the output that takes their echo off the command's block, or null.
   */
  typedAheadErase?(leafId: LeafId, term: Terminal, typed: string): string | null;
}

export const leaves = new Map<LeafId, LeafSession>();
export const cwdReported = new Set<LeafId>();
export const cwdWaiters = new Map<LeafId, Array<() => void>>();
export const leafByPty = new Map<number, LeafId>();
const blockOsc = singleSlot<BlockOscProvider | null>("the block view's OSC handling", null);
export const provideBlockOsc = blockOsc.provide;

/** The command-block layer's OSC handling, once it has provided it. */
export function blockOscProvider(): BlockOscProvider | null {
  return blockOsc.get();
}

export function getLeaf(leafId: LeafId): LeafSession | null {
  return leaves.get(leafId) ?? null;
}

/** Every open leaf, in the order they were created. */
export function allLeaves(): LeafSession[] {
  return [...leaves.values()];
}

/** Calls the leaf's block listeners. */
export function notifyLeaf(leafId: LeafId): void {
  const leaf = leaves.get(leafId);
  if (!leaf) return;
  for (const listener of [...leaf.block.listeners]) {
    try {
      listener();
    } catch (err) {
      console.warn("[tavro] block listener failed:", err);
    }
  }
}

export function isBusy(leaf: LeafSession): boolean {
  return leaf.osc.commandRunning || (leaf.pty.handle !== null && isAgentRunning(leaf.pty.handle.id));
}

/** Whether an emulator shows the leaf now. */
export function hasSlot(leaf: LeafSession): boolean {
  return leaf.slot.lease?.showing ?? false;
}

/** The emulator showing the leaf, or null. */
export function shownTerm(leaf: LeafSession): Terminal | null {
  return leaf.slot.lease?.showing ? leaf.slot.lease.term : null;
}
