// A tool context for tests: a workspace at /w, one session, and no terminal or preview.
import type { AiToolContext } from "../api-agent";

export function fakeToolContext(over: Partial<AiToolContext> = {}): AiToolContext {
  return {
    getCwd: () => "/w",
    getWorkspaceRoot: () => "/w",
    getTerminalContext: () => null,
    isTerminalPrivate: () => false,
    writeToActiveTerminal: () => false,
    openPreview: () => false,
    spawnAgent: () => null,
    readAgentOutput: () => null,
    readCache: new Map(),
    getSessionId: () => "s-1",
    ...over,
  };
}
