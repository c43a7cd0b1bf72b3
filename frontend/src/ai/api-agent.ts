// The slot of the system's own model-provider agent. The chat runtime's provider path runs
// whatever is plugged in here; until the model providers are connected it is empty and such a
// turn ends with an error.
import type { UIMessage, UIMessageChunk } from "ai";
import type { CustomEndpoint } from "../lib/prefs/schema";

export interface AiAgentUsage {
  inputTokens: number;
  outputTokens: number;
  cachedInputTokens: number;
  lastInputTokens: number;
  lastCachedTokens: number;
}

/** What the agent's tools may ask of the dock and the main window. */
export interface AiToolContext {
  getCwd(): string | null;
  getWorkspaceRoot(): string | null;
  getTerminalContext(): string | null;
  isTerminalPrivate(): boolean;
  writeToActiveTerminal(text: string): boolean;
  openPreview(url: string): boolean;
  spawnAgent(task: string): { tabId: string; leafId: string } | null;
  readAgentOutput(leafId: string): string | null;
  /** Pastes into a delegated agent's pane (bracketed, controls stripped); false when it is gone. */
  pasteToAgent?(leafId: string, text: string): boolean;
  /** Presses Enter in a delegated agent's pane; false when it is gone. */
  pressEnterInAgent?(leafId: string): boolean;
  /** Files the agent read during this chat (new for each chat object). */
  readCache: Map<string, unknown>;
  getSessionId(): string;
}

export interface AiAgentInput {
  keys: Record<string, string | null>;
  modelId: string;
  customInstructions: string;
  agentPersona: { name: string; instructions: string };
  toolContext: AiToolContext;
  /** The label of the step just finished; null once the turn ends. */
  onStep(label: string | null): void;
  onUsage(usage: AiAgentUsage): void;
  onCompact(info: { droppedCount: number }): void;
  onFinishMeta(info: { hitStepCap: boolean; finishReason: string | null }): void;
  anthropicBaseURL: string | null;
  ollamaBaseURL: string;
  ollamaModelId: string;
  openaiCompatibleBaseURL: string;
  openaiCompatibleModelId: string;
  openaiCompatibleContextLimit: number;
  openrouterModelId: string;
  customEndpoints: CustomEndpoint[];
  customEndpointKeys: Record<string, string | null>;
  planMode: boolean;
  projectMemory: string | null;
  uiMessages: UIMessage[];
  abortSignal: AbortSignal | undefined;
}

export interface AiAgentResult {
  /** The reply as chunks, built against the chat's stored messages. */
  toUIMessageStream(options: { originalMessages: UIMessage[]; onError?: (error: unknown) => string }): ReadableStream<UIMessageChunk>;
}

export type RunAiAgent = (input: AiAgentInput) => Promise<AiAgentResult>;

export const API_AGENT_MISSING = "Model providers are not connected yet.";

let runAiAgent: RunAiAgent | null = null;

/** The plugged-in agent, or null. */
export function aiAgent(): RunAiAgent | null {
  return runAiAgent;
}

/** Plugs an agent in (null takes it out). */
export function setRunAiAgent(agent: RunAiAgent | null): void {
  runAiAgent = agent;
}
