// What the AI dock and its agents can ask of the main window: its directory, the active terminal's
// text (redacted), the open file. The main window sets the real bridge at mount; until then every
// operation answers nothing.
import type { LeafId, WorkbenchTab } from "../shell/workbench/types";
import { findLeaf } from "../shell/workbench/pane-tree";
import { parseLeafId } from "../terminal/leaf-id";
import { redact } from "./redact";

export interface LiveBridge {
  getCwd(): string | null;
  /** The active terminal's last 300 lines, redacted; null when private, not a terminal or empty. */
  getTerminalContext(): string | null;
  isActiveTerminalPrivate(): boolean;
  /**
   * Pastes the text into the active terminal's active pane as the terminal's paste does, with
   * control characters other than line feed and tab taken out and no line end added, so nothing
   * runs before the user presses Enter. `submit` also presses Enter: only for a fixed text the
   * user chose to run (a button naming the command), never for text an agent wrote.
   */
  injectIntoActivePty(text: string, options?: { submit?: boolean }): boolean;
  getWorkspaceRoot(): string | null;
  getActiveFile(): string | null;
  openPreview(url: string): boolean;
  spawnManagedAgent(task: string, sessionId: string): { tabId: string; leafId: string } | null;
  readLeafBuffer(leafId: string): string | null;
}

export const NULL_LIVE_BRIDGE: LiveBridge = Object.freeze({
  getCwd: () => null,
  getTerminalContext: () => null,
  isActiveTerminalPrivate: () => false,
  injectIntoActivePty: () => false,
  getWorkspaceRoot: () => null,
  getActiveFile: () => null,
  openPreview: () => false,
  spawnManagedAgent: () => null,
  readLeafBuffer: () => null,
});

/** Lines of a pane handed to an agent, and the most characters of them (whole lines from the end). */
export const TERMINAL_CONTEXT_LINES = 300;
export const TERMINAL_CONTEXT_MAX_CHARS = 16_000;

/** A terminal pane as the bridge uses it. */
export interface BridgeTerminal {
  /** The last lines of the pane as text (trailing blanks and empty lines removed). */
  getBuffer(lines: number): string | null;
  focus(): void;
  /** Pastes as the terminal does (bracketed when the shell asked); false when nothing is shown. */
  paste(text: string): boolean;
  /** Whether the shell asked for bracketed paste; null when the pane shows no emulator. */
  bracketedPaste(): boolean | null;
  /** Writes straight to the shell, as keys would. */
  write(text: string): void;
}

export interface LiveBridgeDeps {
  /** The tab list and the active tab, read on every call. */
  tabs(): { tabs: readonly WorkbenchTab[]; activeId: number };
  explorerRoot(): string | null;
  /** The directory the window started in. */
  startDir(): string | null;
  homeDir(): string | null;
  /** The pane's terminal; null when the pane has none mounted. */
  terminal(leafId: LeafId): BridgeTerminal | null;
  openPreview(url: string): void;
  newAgentTab(cwd: string | null, title: string): { tabId: number; leafId: LeafId };
}

/**
 * The end of a text, whole lines only, of at most `max` characters. A last line longer than that
 * alone keeps its end.
 */
export function tailWithin(text: string, max: number = TERMINAL_CONTEXT_MAX_CHARS): string {
  if (text.length <= max) return text;
  const lines = text.split("\n");
  let size = -1;
  let from = lines.length;
  while (from > 0 && size + 1 + lines[from - 1]!.length <= max) {
    size += 1 + lines[from - 1]!.length;
    from--;
  }
  if (from === lines.length) return lines[lines.length - 1]!.slice(-max);
  return lines.slice(from).join("\n");
}

// C0 controls but tab and line feed, DEL and C1: no key sequence, no Enter, no end of a paste.
const UNSAFE_CONTROLS = /[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/g;

/** Text fit to be pasted for the user to look at: controls out, trailing line breaks dropped. */
export function pasteSafe(text: string): string {
  return text.replace(/\r\n?/g, "\n").replace(UNSAFE_CONTROLS, "").replace(/\n+$/, "");
}

const MANAGED_TITLE_CHARS = 32;

/** The bridge over the window's tabs and terminals; every operation reads the state of its call. */
export function createLiveBridge(deps: LiveBridgeDeps): LiveBridge {
  const activeTab = (): WorkbenchTab | undefined => {
    const { tabs, activeId } = deps.tabs();
    return tabs.find((t) => t.id === activeId);
  };
  const terminalDir = (tab: WorkbenchTab): string | null => {
    if (tab.kind !== "terminal") return null;
    return findLeaf(tab.paneTree, tab.activeLeafId)?.cwd || tab.cwd || null;
  };
  const paneText = (leafId: LeafId): string | null => {
    const text = deps.terminal(leafId)?.getBuffer(TERMINAL_CONTEXT_LINES);
    if (!text) return null;
    const lines = text.split("\n");
    const last = lines.slice(Math.max(0, lines.length - TERMINAL_CONTEXT_LINES)).join("\n");
    const out = tailWithin(redact(last));
    return out === "" ? null : out;
  };
  const workspaceRoot = () => deps.explorerRoot() ?? deps.startDir() ?? deps.homeDir() ?? null;
  const getCwd = (): string | null => {
    const active = activeTab();
    if (active?.kind === "terminal") {
      const dir = terminalDir(active);
      if (dir) return dir;
    } else {
      const { tabs } = deps.tabs();
      for (let i = tabs.length - 1; i >= 0; i--) {
        const dir = terminalDir(tabs[i]!);
        if (dir) return dir;
      }
    }
    return workspaceRoot();
  };

  return {
    getCwd,
    getTerminalContext() {
      const active = activeTab();
      if (active?.kind !== "terminal" || active.private === true) return null;
      return paneText(active.activeLeafId);
    },
    isActiveTerminalPrivate() {
      const active = activeTab();
      return active?.kind === "terminal" && active.private === true;
    },
    injectIntoActivePty(text, options) {
      const active = activeTab();
      if (active?.kind !== "terminal") return false;
      const terminal = deps.terminal(active.activeLeafId);
      if (!terminal) return false;
      let clean = pasteSafe(text);
      // Without bracketed paste each line break would run what stands before it.
      if (terminal.bracketedPaste() !== true) clean = clean.replace(/\n/g, " ");
      if (clean !== "" && !terminal.paste(clean)) return false;
      if (options?.submit === true) terminal.write("\r");
      terminal.focus();
      return true;
    },
    getWorkspaceRoot: workspaceRoot,
    getActiveFile() {
      const active = activeTab();
      return active?.kind === "editor" ? active.path : null;
    },
    openPreview(url) {
      deps.openPreview(url);
      return true;
    },
    spawnManagedAgent(task) {
      const oneLine = task.trim().replace(/\s*[\r\n]+\s*/g, " ");
      if (oneLine === "") return null;
      const short = oneLine.length > MANAGED_TITLE_CHARS ? `${oneLine.slice(0, MANAGED_TITLE_CHARS)}…` : oneLine;
      const { tabId, leafId } = deps.newAgentTab(getCwd(), `claude · ${short}`);
      return { tabId: String(tabId), leafId: String(leafId) };
    },
    readLeafBuffer(leafId) {
      const id = parseLeafId(leafId);
      return id === null ? null : paneText(id);
    },
  };
}
