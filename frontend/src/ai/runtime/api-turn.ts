// One turn of the system's own agent against a model provider: the dock's context goes in front
// of the last user message, the project memory and the settings go with it, and the agent's
// progress lands in the dock's run status.
import type { UIMessage, UIMessageChunk } from "ai";
import { prefsStore } from "../../lib/prefs";
import { activeAgent, BUILTIN_AGENTS } from "../agents-store";
import { aiAgent, API_AGENT_MISSING, type AiToolContext } from "../api-agent";
import type { CustomEndpoint } from "../../lib/prefs/schema";
import { providerErrorText } from "../chat-errors";
import { type AgentMeta, useChatStore } from "../chat-store";
import { getProvider, isCompatModelId, resolveModel } from "../../models/catalog";
import { usePlanMode } from "../plan-mode";
import { loadProjectMemory } from "./memory";
import { plugInAiAgent } from "./plug-agent";

export interface LiveContext {
  root: string | null;
  cwd: string | null;
  file: string | null;
  privateTerminal: boolean;
}

/** The "<env>" block of what the dock knows, or null when it knows nothing. */
export function envBlock({ root, cwd, file, privateTerminal }: LiveContext): string | null {
  const lines = [
    root ? `workspace_root: ${root}` : null,
    cwd ? `active_terminal_cwd: ${cwd}` : null,
    file ? `active_file: ${file}` : null,
    privateTerminal ? "active_terminal_mode: private" : null,
  ].filter((l): l is string => l !== null);
  return lines.length ? `<env>\n${lines.join("\n")}\n</env>` : null;
}

/** A copy of the messages whose last user message starts with the block. */
export function withEnvBlock(messages: readonly UIMessage[], block: string | null): UIMessage[] {
  const copy = [...messages];
  if (!block) return copy;
  const index = copy.findLastIndex((m) => m.role === "user");
  if (index === -1) return copy;
  const message = copy[index]!;
  const first = message.parts.findIndex((p) => p.type === "text");
  const parts =
    first === -1
      ? [{ type: "text" as const, text: block }, ...message.parts]
      : message.parts.map((p, i) => (i === first && p.type === "text" ? { ...p, text: `${block}\n\n${p.text}` } : p));
  copy[index] = { ...message, parts };
  return copy;
}

/** The name the user knows the selected model's provider by (a custom endpoint by its own). */
export function providerLabel(modelId: string, endpoints: readonly CustomEndpoint[]): string {
  try {
    const entry = resolveModel(modelId, endpoints);
    if (isCompatModelId(modelId)) return entry.hint;
    return getProvider(entry.provider).label;
  } catch {
    return "The model provider";
  }
}

export function toolContext(sessionId: string, readCache: Map<string, unknown>): AiToolContext {
  const live = () => useChatStore.getState().live;
  return {
    getCwd: () => live().getCwd(),
    getWorkspaceRoot: () => live().getWorkspaceRoot(),
    getTerminalContext: () => live().getTerminalContext(),
    isTerminalPrivate: () => live().isActiveTerminalPrivate(),
    writeToActiveTerminal: (text) => live().injectIntoActivePty(text),
    openPreview: (url) => live().openPreview(url),
    spawnAgent: (task) => live().spawnManagedAgent(task, sessionId),
    readAgentOutput: (leafId) => live().readLeafBuffer(leafId),
    pasteToAgent: (leafId, text) => live().pasteToLeaf(leafId, text),
    pressEnterInAgent: (leafId) => live().pressEnter(leafId),
    readCache,
    getSessionId: () => sessionId,
  };
}

export async function apiTurnStream(
  sessionId: string,
  messages: UIMessage[],
  abortSignal: AbortSignal | undefined,
  readCache: Map<string, unknown>,
): Promise<ReadableStream<UIMessageChunk>> {
  if (!aiAgent()) await plugInAiAgent();
  const agent = aiAgent();
  if (!agent) throw new Error(API_AGENT_MISSING);
  const store = useChatStore.getState();
  const live = store.live;
  const context: LiveContext = {
    cwd: live.getCwd(),
    privateTerminal: live.isActiveTerminalPrivate(),
    root: live.getWorkspaceRoot(),
    file: live.getActiveFile(),
  };
  const projectMemory = await loadProjectMemory(context.root);
  const prefs = prefsStore.getState();
  const persona = activeAgent() ?? BUILTIN_AGENTS[0]!;
  // Progress belongs to the session on screen; another session's run does not repaint it.
  const patch = (update: (meta: AgentMeta) => Partial<AgentMeta>) => {
    const s = useChatStore.getState();
    if (s.activeSessionId === sessionId) s.patchAgentMeta(update(s.agentMeta));
  };
  const result = await agent({
    keys: store.apiKeys,
    modelId: store.selectedModelId,
    customInstructions: prefs.customInstructions,
    agentPersona: { name: persona.name, instructions: persona.instructions },
    toolContext: toolContext(sessionId, readCache),
    onStep: (step) => patch(() => ({ step })),
    onUsage: (usage) =>
      patch((meta) => ({
        tokens: {
          inputTokens: meta.tokens.inputTokens + usage.inputTokens,
          outputTokens: meta.tokens.outputTokens + usage.outputTokens,
          cachedInputTokens: meta.tokens.cachedInputTokens + usage.cachedInputTokens,
        },
        lastInputTokens: usage.lastInputTokens,
        lastCachedTokens: usage.lastCachedTokens,
      })),
    onCompact: ({ droppedCount }) => patch(() => ({ compactionNotice: { droppedCount, at: Date.now() } })),
    onFinishMeta: ({ hitStepCap }) => patch(() => ({ hitStepCap })),
    anthropicBaseURL: null,
    ollamaBaseURL: prefs.ollamaBaseURL,
    ollamaModelId: prefs.ollamaModelId,
    openaiCompatibleBaseURL: prefs.openaiCompatibleBaseURL,
    openaiCompatibleModelId: prefs.openaiCompatibleModelId,
    openaiCompatibleContextLimit: prefs.openaiCompatibleContextLimit,
    openrouterModelId: prefs.openrouterModelId,
    customEndpoints: prefs.customEndpoints,
    customEndpointKeys: store.customEndpointKeys,
    planMode: usePlanMode.getState().active,
    projectMemory,
    uiMessages: withEnvBlock(messages, envBlock(context)),
    abortSignal,
  });
  // A failure names the provider and what failed, never the SDK's "An error occurred.".
  const provider = providerLabel(store.selectedModelId, prefs.customEndpoints);
  return result.toUIMessageStream({ originalMessages: messages, onError: (error) => providerErrorText(error, provider) });
}
