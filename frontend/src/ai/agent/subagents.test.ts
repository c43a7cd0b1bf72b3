import { tool } from "ai";
import { MockLanguageModelV3 } from "ai/test";
import { describe, expect, it, vi } from "vitest";
import { z } from "zod";
import type { AiToolContext } from "../api-agent";
import type { ApiKeyMap } from "../../models/catalog";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));
const state = vi.hoisted(() => ({ model: null as unknown, reads: [] as string[] }));
vi.mock("../../models/build", () => ({ buildConfiguredLanguageModel: async () => state.model }));
vi.mock("./file-tools", () => ({
  createFileTools: () => ({
    read_file: tool({
      description: "read",
      inputSchema: z.object({ path: z.string() }),
      execute: async ({ path }) => {
        state.reads.push(path);
        return { path, content: "x" };
      },
    }),
    write_file: tool({ description: "write", inputSchema: z.object({}), execute: async () => ({}) }),
  }),
}));

const { runSubagent, SUBAGENT_PROFILES } = await import("./subagents");

const usage = { inputTokens: { total: 1, noCache: 1, cacheRead: 0, cacheWrite: 0 }, outputTokens: { total: 1, text: 1, reasoning: 0 } };
const keys = { anthropic: "k", openrouter: null, "openai-compatible": null, ollama: null } as ApiKeyMap;

describe("runSubagent", () => {
  it("runs the profile's prompt with the reading tools only and reports each tool step", async () => {
    let n = 0;
    const model = new MockLanguageModelV3({
      doGenerate: async () =>
        ++n === 1
          ? { content: [{ type: "tool-call", toolCallId: "c1", toolName: "read_file", input: '{"path":"a.ts"}' }], finishReason: { unified: "tool-calls", raw: undefined }, usage, warnings: [] }
          : { content: [{ type: "text", text: "a.ts holds it" }], finishReason: { unified: "stop", raw: undefined }, usage, warnings: [] },
    });
    state.model = model;
    const steps: string[] = [];
    const out = await runSubagent("explore", "where is it?", keys, "claude-sonnet-4-6", {} as AiToolContext, (s) => steps.push(s));
    expect(out).toMatchObject({ summary: "a.ts holds it", stepCount: 2 });
    expect(steps).toEqual(["explore: read_file"]);
    expect(state.reads).toEqual(["a.ts"]);
    const first = model.doGenerateCalls[0]!;
    expect(first.prompt[0]).toEqual({ role: "system", content: SUBAGENT_PROFILES[0].systemPrompt });
    expect(first.tools?.map((t) => t.name)).toEqual(["read_file"]);
  });

  it("refuses an unknown type", async () => {
    await expect(runSubagent("writer", "x", keys, "m", {} as AiToolContext)).rejects.toThrow("unknown subagent type: writer");
  });
});
