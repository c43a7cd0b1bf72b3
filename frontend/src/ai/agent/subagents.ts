// Read-only subagents: a fresh conversation with its own system prompt and only the reading tools.
import { generateText, stepCountIs, type Tool } from "ai";
import type { ApiKeyMap } from "../../models/catalog";
import { buildConfiguredLanguageModel } from "../../models/build";
import { selectedModelOptions } from "../providers/options";
import type { AgentToolContext } from "./context";
import { createFileTools } from "./file-tools";
import { withRedactedResults } from "./redacted-tools";

export interface SubagentProfile {
  id: string;
  label: string;
  description: string;
  systemPrompt: string;
}

export const SUBAGENT_PROFILES = [
  {
    id: "explore",
    label: "Explore",
    description: "Read-only codebase explorer. Locates files, traces references, summarizes architecture.",
    systemPrompt:
      "You are an exploration subagent. Your job is to answer the spawn question by READING the codebase only — no edits, no commands. Use grep/glob/list_directory/read_file. Be terse. Return a concise summary suitable for the main agent to act on (file paths, key findings, line numbers). Stop as soon as you can answer.",
  },
  {
    id: "code-review",
    label: "Code review",
    description: "Reviews changed code for correctness, architecture, performance, security.",
    systemPrompt:
      'You are a code-review subagent. Inspect the requested code and report only ACTIONABLE findings: correctness bugs, architecture violations, performance issues, security risks. Skip style/formatting. Format each finding as: "[MUST/SHOULD/NIT] file:line — issue → fix". If nothing is wrong, say "Looks good." Do NOT propose unrelated cleanups.',
  },
  {
    id: "security",
    label: "Security review",
    description: "Audits code/configuration for security risks (auth, injection, secrets, etc).",
    systemPrompt:
      'You are a security-review subagent. Scan the requested scope for: injection (SQL, shell, path), auth/authz bypass, secret leakage, missing validation at trust boundaries, unsafe deserialization, weak crypto. Report concrete findings with file:line and severity. Be conservative — false positives hurt more than missed nits. If nothing is wrong, say "No security issues found."',
  },
  {
    id: "general",
    label: "General research",
    description: "General-purpose worker for multi-step research questions that span many files.",
    systemPrompt:
      "You are a general-purpose research subagent. Answer the spawn question by reading the codebase. Don't speculate — verify. Return a tight summary with the evidence you used (paths, line numbers).",
  },
] as const satisfies readonly SubagentProfile[];

export type SubagentType = (typeof SUBAGENT_PROFILES)[number]["id"];

export const SUBAGENT_TYPES = SUBAGENT_PROFILES.map((p) => p.id) as [SubagentType, ...SubagentType[]];

const SUBAGENT_TOOLS = ["read_file", "list_directory", "grep", "glob"] as const;
export const SUBAGENT_MAX_STEPS = 12;

export interface SubagentResult {
  summary: string;
  stepCount: number;
  durationMs: number;
}

export async function runSubagent(
  type: string,
  prompt: string,
  keys: ApiKeyMap,
  modelId: string,
  ctx: AgentToolContext,
  onStep?: (label: string) => void,
  abortSignal?: AbortSignal,
): Promise<SubagentResult> {
  const profile = SUBAGENT_PROFILES.find((p) => p.id === type);
  if (!profile) throw new Error(`unknown subagent type: ${type}`);
  const started = Date.now();
  // Built on the same context, so the reads share the session's read cache.
  // A fresh read cache: a subagent starts with no history, so "unchanged" would point it at
  // text it never saw (and the main agent at text only the subagent read).
  const files: Record<string, Tool> = createFileTools({ ...ctx, readCache: new Map() }, { outside: "refuse" });
  const tools: Record<string, Tool> = {};
  for (const name of SUBAGENT_TOOLS) if (files[name]) tools[name] = files[name];
  const model = await buildConfiguredLanguageModel(modelId, keys, selectedModelOptions());
  const result = await generateText({
    model,
    system: profile.systemPrompt,
    prompt,
    tools: withRedactedResults(tools),
    stopWhen: stepCountIs(SUBAGENT_MAX_STEPS),
    // Stopping the turn stops its subagents too.
    abortSignal,
    onStepFinish: (step) => {
      const last = step.toolCalls.at(-1);
      if (last) onStep?.(`${type}: ${last.toolName}`);
    },
  });
  return { summary: result.text || "(no output)", stepCount: result.steps.length, durationMs: Date.now() - started };
}
