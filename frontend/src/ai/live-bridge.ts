// What the AI dock and its agents can ask of the main window: its directory, the active terminal's
// text (redacted), the open file. The main window sets the real bridge at mount; until then every
// operation answers nothing.

export interface LiveBridge {
  getCwd(): string | null;
  /** The active terminal's last 300 lines, redacted; null when private, not a terminal or empty. */
  getTerminalContext(): string | null;
  isActiveTerminalPrivate(): boolean;
  /** Writes the text to the active terminal's active pane unchanged (no line end added). */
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
