// What other views ask of a leaf by its id, or do through its shown emulator: its native session,
// its reports and prompt, its directory, its selection and screen text, paste, clear and scroll.
import { native } from "../../lib/native";
import type { LeafId } from "../../panes/leaf-id";
import { logicalLines, stripEscapes, trimTrailingEmpty } from "../buffer-text";
import { cwdReported, cwdWaiters, leafByPty, leaves, notifyLeaf, shownTerm } from "./leaf-registry";
import { withoutPasteMarkers } from "../paste";
import type { TerminalReport } from "../reports";

export const CWD_WAIT_MS = 4_000;

/** The pane whose native session has this id, or null. */
export function leafForPty(ptyId: number): LeafId | null {
  return leafByPty.get(ptyId) ?? null;
}

/** The native session id of a pane, or null while it has none. */
export function ptyOfLeaf(leafId: LeafId): number | null {
  return leaves.get(leafId)?.pty.handle?.id ?? null;
}

/**
 * Calls the listener with each report in the leaf's output from now on, in output order;
 * answers the unsubscribe. Nothing is reported for an unknown leaf.
 */
export function onLeafReport(leafId: LeafId, listener: (report: TerminalReport) => void): () => void {
  const leaf = leaves.get(leafId);
  if (!leaf) return () => {};
  leaf.pty.reportListeners.add(listener);
  return () => leaf.pty.reportListeners.delete(listener);
}

/** Whether the leaf's shell has drawn a prompt with the integration's mark. */
export function leafPromptSeen(leafId: LeafId): boolean {
  return leaves.get(leafId)?.pty.promptSeen ?? false;
}

const PROMPT_POLL_MS = 50;

/**
 * Resolves true once the leaf's shell has drawn a marked prompt, false after the time-out (a
 * shell without integration never marks one) or when the leaf closes.
 */
export async function waitForPrompt(leafId: LeafId, timeoutMs: number): Promise<boolean> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const leaf = leaves.get(leafId);
    if (leaf?.pty.promptSeen) return true;
    if ((leaf && (leaf.disposed || leaf.pty.exited)) || Date.now() >= deadline) return false;
    await new Promise((resolve) => setTimeout(resolve, PROMPT_POLL_MS));
  }
}

/** Whether the leaf is open with a shell that has not exited. */
export function leafShellAlive(leafId: LeafId): boolean {
  const leaf = leaves.get(leafId);
  return !!leaf && !leaf.disposed && !leaf.pty.exited;
}

/**
 * The shell the leaf runs ("" for the system's default): the one its session opened with, else the
 * one its pane asks for; null when it follows the preference and has not opened yet.
 */
export function leafShell(leafId: LeafId): string | null {
  const leaf = leaves.get(leafId);
  return leaf ? (leaf.pty.openedShell ?? leaf.shell) : null;
}

/** The directory the leaf's shell last reported, or null. */
export function leafCwd(leafId: LeafId): string | null {
  return leaves.get(leafId)?.osc.lastCwd ?? null;
}

export function leafSelection(leafId: LeafId): string | null {
  const term = leaves.get(leafId)?.slot.lease?.term;
  if (!term || !term.hasSelection()) return null;
  const text = term.getSelection();
  return text === "" ? null : text;
}

/** Pastes through the emulator (bracketed when the shell asked for it); false without a visible slot. */
export function pasteIntoLeaf(leafId: LeafId, text: string): boolean {
  const leaf = leaves.get(leafId);
  const term = leaf ? shownTerm(leaf) : null;
  if (!term) return false;
  term.paste(withoutPasteMarkers(text));
  return true;
}

/** Whether the leaf's shell asked for bracketed paste; null when the leaf shows no emulator. */
export function leafBracketedPaste(leafId: LeafId): boolean | null {
  const leaf = leaves.get(leafId);
  const term = leaf ? shownTerm(leaf) : null;
  return term ? term.modes.bracketedPasteMode : null;
}

/** Blank rows a block-mode prompt keeps above it once cleared: the room the shells leave there for a block's header. */
const CLEARED_BLOCK_PROMPT_ROW = 2;

/**
 * Clears the leaf's screen and scroll-back as `clear` does (the prompt's row stays, on top; a
 * block-mode prompt a little below, so the next block's header has its room); false without an
 * emulator.
 */
export function clearLeafScreen(leafId: LeafId): boolean {
  const leaf = leaves.get(leafId);
  const term = leaf ? shownTerm(leaf) : null;
  if (!leaf || !term) return false;
  term.clear();
  if (leaf.blocks && leaf.block.mode === "prompt" && term.rows > CLEARED_BLOCK_PROMPT_ROW + 1) {
    // The prompt's row and the cursor on it move down together (scroll down, cursor down): the
    // shell's line editor finds its line where it left it, relative to the cursor.
    const n = CLEARED_BLOCK_PROMPT_ROW;
    term.write(`\x1b[${n}T\x1b[${n}B`, () => notifyLeaf(leafId));
  }
  return true;
}

export function clearFocusedTerminal(): void {
  for (const leaf of leaves.values()) {
    if (leaf.visibleNow && leaf.focusedNow) clearLeafScreen(leaf.leafId);
  }
}

/** Scrolls the leaf's terminal by pages (negative: up). */
export function scrollLeaf(leafId: LeafId, pages: number): void {
  const leaf = leaves.get(leafId);
  if (leaf) shownTerm(leaf)?.scrollPages(pages);
}

/** Resolves once the leaf's first working directory is known, or after the time-out. */
export function waitForCwd(leafId: LeafId, timeoutMs = CWD_WAIT_MS): Promise<void> {
  if (cwdReported.has(leafId)) return Promise.resolve();
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      const list = cwdWaiters.get(leafId);
      if (list) {
        const at = list.indexOf(done);
        if (at >= 0) list.splice(at, 1);
      }
      resolve();
    };
    const timer = setTimeout(done, timeoutMs);
    const list = cwdWaiters.get(leafId) ?? [];
    list.push(done);
    cwdWaiters.set(leafId, list);
  });
}

/** Whether a program runs in the leaf's shell (asked before closing it). */
export async function leafHasForegroundProcess(leafId: LeafId): Promise<boolean> {
  const pty = leaves.get(leafId)?.pty.handle;
  if (!pty) return false;
  try {
    return await native.ptyHasForegroundProcess({ id: pty.id });
  } catch (err) {
    console.warn("[tavro] pty_has_foreground_process failed for leaf", leafId, err);
    return false;
  }
}

/** The last `lines` rows of the leaf's screen as text (from its snapshot when it has no emulator). */
export function getLeafBuffer(leafId: LeafId, lines = 200): string {
  const term = leaves.get(leafId)?.slot.lease?.term;
  if (term) return trimTrailingEmpty(logicalLines(term.buffer.active, lines)).join("\n");
  const snapshot = leaves.get(leafId)?.slot.snapshot;
  if (!snapshot) return "";
  const all = trimTrailingEmpty(stripEscapes(snapshot).split(/\r?\n/));
  return all.slice(Math.max(0, all.length - lines)).join("\n");
}
