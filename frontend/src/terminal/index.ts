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
export {
  type BlockOscProvider,
  clearFocusedTerminal,
  clearLeafScreen,
  type CommandFinished,
  CWD_WAIT_MS,
  disposeLeaf,
  firstTerminalOutput,
  getLeafBuffer,
  leafBracketedPaste,
  leafCwd,
  leafForPty,
  leafHasForegroundProcess,
  leafSelection,
  leafShellAlive,
  onCommandFinished,
  onLeafDisposed,
  onLeafReport,
  pasteIntoLeaf,
  ptyOfLeaf,
  reportCommandFinished,
  reportLeafCwd,
  setBlockOscProvider,
  setLeafCommandRunning,
  waitForCwd,
  waitForPrompt,
  writeToLeaf,
} from "./leaf-sessions";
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
} from "./leaf-input";
export { type TypeOptions, typeIntoLeaf } from "./leaf-typing";
export { holdKeysFor, installTypeahead, keyboardMovesTo } from "./typeahead";
export { applyThemeToSlots, SEARCH_DECORATIONS, searchTerminal } from "./slot-pool";
export { terminalTheme } from "./terminal-theme";
export { TerminalPane, type TerminalPaneHandle, type TerminalPaneProps } from "./TerminalPane";
export { type TerminalSession, type TerminalSessionOptions, useTerminalSession } from "./use-terminal-session";
