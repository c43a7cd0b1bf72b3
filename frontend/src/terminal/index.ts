// The terminal view: panes bound to native terminal sessions, drawn by a small pool of emulators.
export {
  type AgentActivityState,
  type AgentSignal,
  type AgentSignalKind,
  agentActivityStore,
  readAgentSignal,
} from "./agent-activity";
export { blockActions } from "./blocks/actions";
export { promptCount } from "./blocks/block-layer";
export { asLeafId, type LeafId, parseLeafId } from "../panes/leaf-id";
export { type CommandFinished, onCommandFinished, reportCommandFinished, reportLeafCwd, setLeafCommandRunning } from "./leaves/leaf-osc";
export {
  clearFocusedTerminal,
  clearLeafScreen,
  CWD_WAIT_MS,
  getLeafBuffer,
  leafBracketedPaste,
  leafCwd,
  leafShell,
  leafForPty,
  leafHasForegroundProcess,
  leafSelection,
  leafShellAlive,
  onLeafReport,
  pasteIntoLeaf,
  ptyOfLeaf,
  waitForCwd,
  waitForPrompt,
} from "./leaves/leaf-queries";
export { type BlockOscProvider, provideBlockOsc } from "./leaves/leaf-registry";
export { writeToLeaf } from "./leaves/leaf-pty";
export { disposeLeaf, onLeafDisposed } from "./leaves/leaf-sessions";
export { firstTerminalOutput } from "./leaves/leaf-slot";
export type { TerminalReport } from "./reports";
export {
  clearLeafBlockSelection,
  commandBytes,
  focusLeafInput,
  interruptLeaf,
  leafEverSubmitted,
  leafInputActive,
  leafInputDraft,
  notifyLeaf,
  setLeafInputActive,
  setLeafInputDraft,
  setLeafInputFocus,
  submitCommand,
  watchLeaf,
} from "./leaves/leaf-input";
export { type TypeOptions, typeIntoLeaf } from "./leaves/leaf-typing";
export { holdKeysFor, installTypeahead, keyboardMovesTo } from "./typeahead";
export { applyThemeToSlots } from "./slots/slot-theme";
export { SEARCH_DECORATIONS, searchTerminal } from "./terminal-search";
export { terminalTheme } from "./terminal-theme";
export { TerminalPane, type TerminalPaneHandle, type TerminalPaneProps } from "./TerminalPane";
export { type TerminalSession, type TerminalSessionOptions, useTerminalSession } from "./use-terminal-session";
