// What a tool answers goes to the model: every text in it is redacted on the way, for every tool
// of the agent and of its subagents, whatever the tool itself did.
import type { Tool } from "ai";
import { redactResult } from "../../lib/redact";

/** The tools with every result redacted before the model sees it (see `redactResult`). */
export function withRedactedResults(tools: Record<string, Tool>): Record<string, Tool> {
  const out: Record<string, Tool> = {};
  for (const [name, made] of Object.entries(tools)) {
    const execute = made.execute;
    out[name] = execute ? { ...made, execute: async (input, options) => redactResult(await execute(input, options)) } : made;
  }
  return out;
}
