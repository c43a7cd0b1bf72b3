// The model choices of the claude agent, looked up by the preference `claudeCliModel`.
import type { ClaudeCliModel } from "../lib/prefs/schema";

export interface ClaudeCliModelRow {
  id: ClaudeCliModel;
  /** The agent's `--model` argument; none lets the agent choose. */
  cliArg: string | null;
  label: string;
  short: string;
  hint: string;
  version: string | null;
  contextLimit: number;
}

export const CLAUDE_CLI_MODELS: readonly ClaudeCliModelRow[] = [
  { id: "default", cliArg: null, label: "Claude", short: "Claude", hint: "picks the best for you", version: null, contextLimit: 200000 },
  { id: "opus", cliArg: "opus", label: "Claude Opus", short: "Opus", hint: "deepest thinking · slower", version: "Opus 4.8", contextLimit: 200000 },
  { id: "sonnet", cliArg: "sonnet", label: "Claude Sonnet", short: "Sonnet", hint: "balanced — the everyday pick", version: "Sonnet 5", contextLimit: 200000 },
  { id: "haiku", cliArg: "haiku", label: "Claude Haiku", short: "Haiku", hint: "fast · light tasks", version: "Haiku 4.5", contextLimit: 200000 },
];

/** The row of an id; an id not in the table gives the first row. */
export function claudeCliModelRow(id: string): ClaudeCliModelRow {
  return CLAUDE_CLI_MODELS.find((row) => row.id === id) ?? CLAUDE_CLI_MODELS[0]!;
}
