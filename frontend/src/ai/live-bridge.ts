// What the AI dock and its agents can ask of the main window: its directory, the active terminal's
// text (redacted), the open file. The main window sets the real bridge at mount; until then every
// operation answers nothing.
import type { LeafId, WorkbenchTab } from "../panes/types";
import { findLeaf } from "../panes/pane-tree";
import { parseLeafId } from "../panes/leaf-id";
import { pasteSafe } from "../terminal/paste";
import { useAgentRuns } from "./agent/agent-runs";
import type { TerminalReport } from "../terminal/reports";
import { waitForAgentInput } from "./delegation/readiness";
import { redact } from "./redact";

/** How inserting a suggested command went: pasted, refused because a program runs, or nowhere to go. */
export type InsertOutcome = "inserted" | "busy" | "no-terminal";

/** Why text was not put at the prompt, as the dock says it. */
export const INSERT_REFUSALS: Record<Exclude<InsertOutcome, "inserted">, string> = {
  busy: "A program is running in the active terminal. Insert once it is back at its prompt.",
  "no-terminal": "No terminal is active to insert into.",
};

export interface LiveBridge {
  getCwd(): string | null;
  /** The active terminal's last 300 lines, redacted; null when private, not a terminal or empty. */
  getTerminalContext(): string | null;
  isActiveTerminalPrivate(): boolean;
  /**
   * Puts the text at the active terminal's prompt, with control characters other than line feed
   * and tab taken out and no line end added, so nothing runs before the user presses Enter: into
   * a block pane's input bar, else as the terminal's paste. `submit` also runs it: only for a
   * fixed text the user chose to run (a button naming the command), never for text an agent wrote.
   */
  injectIntoActivePty(text: string, options?: { submit?: boolean }): boolean;
  /**
   * Pastes text an agent proposed into the active terminal, only while its shell sits at a
   * prompt: nothing goes into a program running in front of it.
   */
  insertAtPrompt(text: string): Promise<InsertOutcome>;
  /** Pastes into a pane as a bracketed paste, controls stripped; false when the pane is gone. */
  pasteToLeaf(leafId: string, text: string): boolean;
  /** Presses Enter in a pane; false when the pane is gone. */
  pressEnter(leafId: string): boolean;
  getWorkspaceRoot(): string | null;
  getActiveFile(): string | null;
  openPreview(url: string): boolean;
  spawnManagedAgent(task: string, sessionId: string): { tabId: string; leafId: string } | null;
  readLeafBuffer(leafId: string): string | null;
  /** Brings a pane's tab to the front and focuses the pane. */
  showPane(tabId: number, leafId: number): void;
}

export const NULL_LIVE_BRIDGE: LiveBridge = Object.freeze({
  getCwd: () => null,
  getTerminalContext: () => null,
  isActiveTerminalPrivate: () => false,
  injectIntoActivePty: () => false,
  insertAtPrompt: () => Promise.resolve<InsertOutcome>("no-terminal"),
  pasteToLeaf: () => false,
  pressEnter: () => false,
  getWorkspaceRoot: () => null,
  getActiveFile: () => null,
  openPreview: () => false,
  spawnManagedAgent: () => null,
  readLeafBuffer: () => null,
  showPane: () => {},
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
  /**
   * Puts text at the pane's prompt: into a block pane's input bar, else as the terminal's paste;
   * with `submit`, runs it. False when the pane is gone.
   */
  type(text: string, submit: boolean): boolean;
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
  /** Activates the tab and focuses the pane. */
  showPane(tabId: number, leafId: LeafId): void;
  /** Whether a program runs in front of the pane's shell (false when unknown). */
  hasForegroundProcess(leafId: LeafId): Promise<boolean>;
  /** Writes to the pane's shell (queued until it opens); false when the pane is gone. */
  writeToLeaf(leafId: LeafId, text: string): boolean;
  /** Runs a command line at the pane's prompt (through a block pane's bar); false when the pane is gone. */
  runInLeaf(leafId: LeafId, command: string): boolean;
  /** The pane's screen as text, hidden panes included; null when unknown. */
  screenText(leafId: LeafId): string | null;
  /** Reports in the pane's output from now on (marks, paste mode); answers the unsubscribe. */
  onTerminalReport(leafId: LeafId, listener: (report: TerminalReport) => void): () => void;
  /** Resolves once the pane's shell has drawn a marked prompt (true), or after `timeoutMs` (false). */
  waitForPrompt(leafId: LeafId, timeoutMs: number): Promise<boolean>;
  /** The pane is open and its shell has not exited. */
  shellAlive(leafId: LeafId): boolean;
  /** The terminal reported the agent `claude` started in the pane. */
  agentStarted(leafId: LeafId): boolean;
  /**
   * The command line that starts `claude` with the attention hooks for that run alone (a
   * settings file of ours given on its command line), or plain `claude` when that file cannot
   * be made: the user's own settings are never changed for a delegation.
   */
  agentCommandLine(): Promise<string>;
}

/** How long a delegated agent may take to read its input before the delegation is given up. */
export const AGENT_READY_TIMEOUT_MS = 8_000;
/** How long a new agent tab's shell may take to draw its first prompt. */
export const SHELL_READY_TIMEOUT_MS = 4_000;
/** Enter follows the pasted prompt after this pause, so the agent sees the paste end first. */
export const AGENT_SUBMIT_DELAY_MS = 120;

const BRACKETED_PASTE_START = "\x1b[200~";
const BRACKETED_PASTE_END = "\x1b[201~";

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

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

  // Text goes to the pane as a paste: controls out, so nothing but the paste's own end and the
  // Enter sent on purpose can submit it; without bracketed paste line breaks become blanks.
  const pasteInto = (leafId: LeafId, text: string): boolean => {
    const clean = pasteSafe(text);
    if (clean === "") return false;
    if (deps.terminal(leafId)?.bracketedPaste() === false) return deps.writeToLeaf(leafId, clean.replace(/\n/g, " "));
    return deps.writeToLeaf(leafId, `${BRACKETED_PASTE_START}${clean}${BRACKETED_PASTE_END}`);
  };

  const runAlive = (leafId: LeafId) => useAgentRuns.getState().get(leafId) !== undefined;

  // Starts the agent once the shell is at its prompt, and hands it the task once it reads its
  // input. Any failure ends the delegation quietly: the tool has answered already.
  const launch = async (leafId: LeafId, task: string): Promise<void> => {
    const runs = useAgentRuns.getState();
    const [integrated, command] = await Promise.all([deps.waitForPrompt(leafId, SHELL_READY_TIMEOUT_MS), deps.agentCommandLine()]);
    if (!runAlive(leafId)) return;
    if (!deps.shellAlive(leafId)) {
      runs.remove(leafId);
      return;
    }
    const ready = waitForAgentInput(
      {
        onReport: (listener) => deps.onTerminalReport(leafId, listener),
        agentStarted: () => deps.agentStarted(leafId),
        alive: () => runAlive(leafId) && deps.shellAlive(leafId),
        screenText: () => deps.screenText(leafId),
        hasForegroundProcess: () => deps.hasForegroundProcess(leafId),
      },
      {
        integrated,
        timeoutMs: AGENT_READY_TIMEOUT_MS,
        onQuestion: (asking) => useAgentRuns.getState().setStatus(leafId, asking ? "waiting" : "starting"),
      },
    );
    if (!deps.runInLeaf(leafId, command)) {
      runs.remove(leafId);
      return;
    }
    const outcome = await ready;
    if (outcome !== "ready") {
      // The task is never handed over; the status line tells why.
      if (outcome === "timeout") {
        console.warn("[tavro] Claude TUI did not appear in time; aborting prompt send");
        useAgentRuns.getState().setStatus(leafId, "failed");
      } else if (outcome === "exited") {
        useAgentRuns.getState().setStatus(leafId, "exited");
      } else if (!(leafId in useAgentRuns.getState().runs)) {
        // Its pane went, and took the line along.
      } else if (deps.shellAlive(leafId)) {
        // Still in its pane, the run ended by itself: its hooks told of the exit before the
        // shell's prompt came back. The line stays and says so.
        useAgentRuns.getState().setStatus(leafId, "exited");
      } else {
        useAgentRuns.getState().remove(leafId);
      }
      return;
    }
    if (!pasteInto(leafId, task)) {
      useAgentRuns.getState().remove(leafId);
      return;
    }
    useAgentRuns.getState().setPhase(leafId, "working");
    await sleep(AGENT_SUBMIT_DELAY_MS);
    if (runAlive(leafId)) deps.writeToLeaf(leafId, "\r");
  };

  const bridge: LiveBridge = {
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
      if (!terminal || !terminal.type(pasteSafe(text), options?.submit === true)) return false;
      terminal.focus();
      return true;
    },
    async insertAtPrompt(text) {
      const before = activeTab();
      if (before?.kind !== "terminal" || !deps.terminal(before.activeLeafId)) return "no-terminal";
      const leaf = before.activeLeafId;
      if (await deps.hasForegroundProcess(leaf)) return "busy";
      // The user may have moved on while the shell was asked.
      const now = activeTab();
      if (now?.kind !== "terminal" || now.activeLeafId !== leaf) return "no-terminal";
      return bridge.injectIntoActivePty(text) ? "inserted" : "no-terminal";
    },
    pasteToLeaf(leafId, text) {
      const id = parseLeafId(leafId);
      return id !== null && pasteInto(id, text);
    },
    pressEnter(leafId) {
      const id = parseLeafId(leafId);
      return id !== null && deps.writeToLeaf(id, "\r");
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
    spawnManagedAgent(task, sessionId) {
      const oneLine = task.trim().replace(/\s*[\r\n]+\s*/g, " ");
      if (oneLine === "") return null;
      const short = oneLine.length > MANAGED_TITLE_CHARS ? `${oneLine.slice(0, MANAGED_TITLE_CHARS)}…` : oneLine;
      const cwd = getCwd();
      const { tabId, leafId } = deps.newAgentTab(cwd, `claude · ${short}`);
      useAgentRuns.getState().register({ leafId, tabId, sessionId, task: oneLine, cwd });
      void launch(leafId, task.trim());
      return { tabId: String(tabId), leafId: String(leafId) };
    },
    readLeafBuffer(leafId) {
      const id = parseLeafId(leafId);
      return id === null ? null : paneText(id);
    },
    showPane(tabId, leafId) {
      const id = parseLeafId(String(leafId));
      if (id !== null) deps.showPane(tabId, id);
    },
  };
  return bridge;
}
