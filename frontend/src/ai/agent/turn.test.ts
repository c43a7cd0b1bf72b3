import { tool, type UIMessage } from "ai";
import { convertArrayToReadableStream, MockLanguageModelV3 } from "ai/test";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { z } from "zod";
import type { AiAgentInput, AiToolContext } from "../api-agent";
import type { ModelEntry } from "../../models/catalog";

// The model builder and the catalogue belong to the model providers; here they hand out the test's
// model and a catalogue row of the provider each test names.
const state = vi.hoisted(() => ({ model: null as unknown, provider: "anthropic" }));
vi.mock("../../models/build", () => ({ buildConfiguredLanguageModel: async () => state.model }));
vi.mock("../../models/catalog", () => ({
  DEFAULT_MODEL_ID: "claude-sonnet-4-6",
  resolveModel: (id: string) => ({ id, provider: state.provider, tags: [] }) as unknown as ModelEntry,
  contextLimitFor: () => 200000,
  isReasoningModel: () => false,
}));
vi.mock("./tools", () => ({
  createAgentTools: () => ({
    bash_list: tool({ description: "list", inputSchema: z.object({}), execute: async () => ({ processes: [] }) }),
  }),
}));

const { runAgentStream, MAX_AGENT_STEPS } = await import("./turn");

const usage = { inputTokens: { total: 10, noCache: 6, cacheRead: 4, cacheWrite: 0 }, outputTokens: { total: 2, text: 2, reasoning: 0 } };

const toolCallStep = (n: number) => ({
  stream: convertArrayToReadableStream([
    { type: "stream-start" as const, warnings: [] },
    { type: "tool-call" as const, toolCallId: `c${n}`, toolName: "bash_list", input: "{}" },
    { type: "finish" as const, finishReason: { unified: "tool-calls" as const, raw: undefined }, usage },
  ]),
});

const textStep = () => ({
  stream: convertArrayToReadableStream([
    { type: "stream-start" as const, warnings: [] },
    { type: "text-start" as const, id: "t" },
    { type: "text-delta" as const, id: "t", delta: "Done." },
    { type: "text-end" as const, id: "t" },
    { type: "finish" as const, finishReason: { unified: "stop" as const, raw: undefined }, usage },
  ]),
});

function model(steps: number): MockLanguageModelV3 {
  let n = 0;
  return new MockLanguageModelV3({ doStream: async () => (++n < steps ? toolCallStep(n) : textStep()) });
}

const userMessage = (text: string): UIMessage => ({ id: `u-${text}`, role: "user", parts: [{ type: "text", text }] });

function input(over: Partial<AiAgentInput> = {}): AiAgentInput {
  return {
    keys: { anthropic: "k" },
    modelId: "claude-sonnet-4-6",
    customInstructions: "",
    agentPersona: { name: "Tavro", instructions: "" },
    toolContext: {} as AiToolContext,
    onStep: vi.fn(),
    onUsage: vi.fn(),
    onCompact: vi.fn(),
    onFinishMeta: vi.fn(),
    anthropicBaseURL: null,
    ollamaBaseURL: "",
    ollamaModelId: "",
    openaiCompatibleBaseURL: "",
    openaiCompatibleModelId: "",
    openaiCompatibleContextLimit: 128000,
    openrouterModelId: "",
    customEndpoints: [],
    customEndpointKeys: {},
    planMode: false,
    projectMemory: null,
    uiMessages: [userMessage("hello")],
    abortSignal: undefined,
    ...over,
  };
}

async function run(args: AiAgentInput) {
  const result = await runAgentStream(args);
  const reader = result.toUIMessageStream({ originalMessages: args.uiMessages }).getReader();
  while (!(await reader.read()).done);
}

beforeEach(() => {
  state.provider = "anthropic";
});

describe("runAgentStream", () => {
  it("a turn that needs 24 steps stops there and reports the step cap", async () => {
    const m = model(100);
    state.model = m;
    const args = input();
    await run(args);
    expect(m.doStreamCalls).toHaveLength(MAX_AGENT_STEPS);
    expect(args.onFinishMeta).toHaveBeenCalledWith({ hitStepCap: true, finishReason: "tool-calls" });
    expect(args.onStep).toHaveBeenCalledWith("Listing background processes");
    expect(vi.mocked(args.onStep).mock.calls.at(-1)).toEqual([null]);
    expect(args.onUsage).toHaveBeenCalledWith({ inputTokens: 10, outputTokens: 2, cachedInputTokens: 4, lastInputTokens: 10, lastCachedTokens: 4 });
  });

  it("a short turn ends without the step cap, its last step labelled Writing", async () => {
    state.model = model(2);
    const args = input();
    await run(args);
    expect(args.onFinishMeta).toHaveBeenCalledWith({ hitStepCap: false, finishReason: "stop" });
    expect(vi.mocked(args.onStep).mock.calls).toEqual([["Listing background processes"], ["Writing"], [null]]);
  });

  it.each([
    [false, 1],
    [true, 2],
  ])("plan mode %s sends %i system messages", async (planMode, count) => {
    const m = model(1);
    state.model = m;
    await run(input({ planMode }));
    const systems = m.doStreamCalls[0]!.prompt.filter((p) => p.role === "system");
    expect(systems).toHaveLength(count);
    expect(systems[0]!.content).toMatch(/^You are Tavro, an AI agent embedded in a developer terminal emulator\./);
    if (planMode) expect(systems[1]!.content).toMatch(/^## PLAN MODE — ACTIVE\n/);
  });

  it("the system prompt carries memory, persona and custom instructions; the small model gets the compact prompt", async () => {
    const m = model(1);
    state.model = m;
    await run(input({ modelId: "claude-haiku-4-5", projectMemory: "  Use pnpm.  ", agentPersona: { name: "Reviewer", instructions: "Be strict." }, customInstructions: " Reply in English. " }));
    const system = m.doStreamCalls[0]!.prompt[0]!.content as string;
    expect(system.startsWith("You are Tavro, an AI agent in a developer terminal.")).toBe(true);
    expect(system).toContain(
      "\n\n## PROJECT — TAVRO.md\nUse pnpm.\n\n## ACTIVE AGENT — Reviewer\nBe strict.\n\n## USER CUSTOM INSTRUCTIONS — follow unless they conflict with safety rules above\nReply in English.",
    );
  });

  it.each([
    ["anthropic", true],
    ["openrouter", false],
  ])("%s: prompt-cache marks on the first and the last message: %s", async (provider, marked) => {
    state.provider = provider;
    const m = model(1);
    state.model = m;
    await run(input({ uiMessages: [userMessage("one"), { id: "a", role: "assistant", parts: [{ type: "text", text: "ok" }] }, userMessage("two")] }));
    const prompt = m.doStreamCalls[0]!.prompt;
    const marks = prompt.map((p) => (p.providerOptions as { anthropic?: { cacheControl?: unknown } } | undefined)?.anthropic?.cacheControl ?? null);
    const mark = { type: "ephemeral" };
    expect(marks).toEqual(marked ? [mark, null, null, mark] : [null, null, null, null]);
  });

  it("a model that cannot be built fails before anything streams", async () => {
    const build = await import("../../models/build");
    vi.spyOn(build, "buildConfiguredLanguageModel").mockRejectedValueOnce(new Error("No API key configured for anthropic. Open Settings → AI to add one."));
    await expect(runAgentStream(input())).rejects.toThrow("No API key configured for anthropic.");
  });
});
