// One turn of the dock's own agent against a model provider: the model, the system prompt, the
// conversation trimmed to the context window, and a multi-step tool-using stream.
import { convertToModelMessages, type ModelMessage, pruneMessages, stepCountIs, streamText } from "ai";
import { COMPAT_MODEL_PREFIX } from "../../lib/prefs/schema";
import type { AiAgentInput, AiAgentResult } from "../api-agent";
import { buildConfiguredLanguageModel } from "../../models/build";
import { type ApiKeyMap, contextLimitFor, DEFAULT_MODEL_ID, isReasoningModel, resolveModel } from "../../models/catalog";
import { compactMessages } from "./compaction";
import { buildSystemPrompt, PLAN_MODE_INSTRUCTION } from "./prompts";
import { stepLabel } from "./step-labels";
import { createAgentTools } from "./tools";

/** Steps one turn may take before it pauses and the dock offers to keep going. */
export const MAX_AGENT_STEPS = 24;

const CACHE_MARK = { anthropic: { cacheControl: { type: "ephemeral" } } } as const;

/** Reasoning stays in the last assistant message only, unless the model reasons across turns. */
function pruneReasoning(messages: ModelMessage[], keepAll: boolean): ModelMessage[] {
  const lastAssistant = messages.findLastIndex((m) => m.role === "assistant");
  const stripped = keepAll
    ? messages
    : messages.map((m, i) =>
        m.role !== "assistant" || i === lastAssistant || typeof m.content === "string"
          ? m
          : { ...m, content: m.content.filter((part) => part.type !== "reasoning") },
      );
  return pruneMessages({ messages: stripped, reasoning: "none", emptyMessages: "remove" });
}

const withCacheMark = (message: ModelMessage): ModelMessage => {
  const options = message.providerOptions ?? {};
  return {
    ...message,
    providerOptions: { ...options, anthropic: { ...(options.anthropic ?? {}), ...CACHE_MARK.anthropic } },
  } as ModelMessage;
};

/** Marks the first and, when there is more than one, the last message as prompt-cache points. */
export function markCachePoints(messages: ModelMessage[]): ModelMessage[] {
  return messages.map((m, i) => (i === 0 || (i === messages.length - 1 && messages.length > 1) ? withCacheMark(m) : m));
}

export async function runAgentStream(input: AiAgentInput): Promise<AiAgentResult> {
  const modelId = input.modelId || DEFAULT_MODEL_ID;
  const model = await buildConfiguredLanguageModel(modelId, input.keys as ApiKeyMap, {
    ollamaBaseURL: input.ollamaBaseURL,
    ollamaModelId: input.ollamaModelId,
    openaiCompatibleBaseURL: input.openaiCompatibleBaseURL,
    openaiCompatibleModelId: input.openaiCompatibleModelId,
    openrouterModelId: input.openrouterModelId,
    customEndpoints: input.customEndpoints,
    customEndpointKeys: input.customEndpointKeys,
  });
  const entry = resolveModel(modelId, input.customEndpoints);

  const system = buildSystemPrompt(modelId, {
    projectMemory: input.projectMemory,
    persona: input.agentPersona,
    customInstructions: input.customInstructions,
  });

  const converted = await convertToModelMessages(input.uiMessages);
  const pruned = pruneReasoning(converted, isReasoningModel(entry));

  const endpoint = modelId.startsWith(COMPAT_MODEL_PREFIX)
    ? input.customEndpoints.find((e) => `${COMPAT_MODEL_PREFIX}${e.id}` === modelId)
    : undefined;
  const limit = contextLimitFor(modelId, endpoint ? endpoint.contextLimit : input.openaiCompatibleContextLimit);
  const compaction = compactMessages(pruned, limit);
  if (compaction.compacted) input.onCompact?.({ droppedCount: compaction.droppedCount });

  let messages: ModelMessage[] = [
    { role: "system", content: system },
    ...(input.planMode ? [{ role: "system" as const, content: PLAN_MODE_INSTRUCTION }] : []),
    ...compaction.messages,
  ];
  if (entry.provider === "anthropic") messages = markCachePoints(messages);

  let steps = 0;
  const result = streamText({
    model,
    messages,
    allowSystemInMessages: true,
    tools: createAgentTools(input.toolContext),
    stopWhen: stepCountIs(MAX_AGENT_STEPS),
    abortSignal: input.abortSignal,
    onStepFinish: (step) => {
      steps++;
      const label = stepLabel(step);
      if (label !== null) input.onStep?.(label);
      const usage = step.usage;
      const inputTokens = usage.inputTokens ?? 0;
      const cached = usage.inputTokenDetails?.cacheReadTokens ?? usage.cachedInputTokens ?? 0;
      input.onUsage?.({
        inputTokens,
        outputTokens: usage.outputTokens ?? 0,
        cachedInputTokens: cached,
        lastInputTokens: inputTokens,
        lastCachedTokens: cached,
      });
    },
    onFinish: (event) => {
      input.onStep?.(null);
      input.onFinishMeta?.({ hitStepCap: steps >= MAX_AGENT_STEPS, finishReason: event.finishReason ?? "" });
    },
    onAbort: () => input.onStep?.(null),
  });
  return result;
}
