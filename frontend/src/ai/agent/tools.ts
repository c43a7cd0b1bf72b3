// The agent's whole tool set for one turn, in the order the model sees it.
import type { Tool } from "ai";
import { prefsStore } from "../../lib/prefs";
import type { AgentToolContext } from "./context";
import { createDelegationTools } from "./delegation-tools";
import { createFileTools } from "./file-tools";
import { createPreviewTodoTools } from "./preview-todo-tools";
import { withRedactedResults } from "./redacted-tools";
import { createShellTools } from "./shell-tools";

export const AGENT_TOOL_ORDER = [
  "read_file",
  "list_directory",
  "write_file",
  "create_directory",
  "edit",
  "multi_edit",
  "grep",
  "glob",
  "bash_run",
  "bash_background",
  "bash_logs",
  "bash_list",
  "bash_kill",
  "run_subagent",
  "suggest_command",
  "get_terminal_output",
  "open_preview",
  "todo_write",
  "spawn_coding_agent",
  "send_to_agent",
  "read_agent_output",
] as const;

export function createAgentTools(ctx: AgentToolContext): Record<string, Tool> {
  const all: Record<string, Tool> = {
    ...createFileTools(ctx),
    ...createShellTools(ctx),
    ...createPreviewTodoTools(ctx),
    ...createDelegationTools(ctx),
  };
  // Reading the terminal on its own is the user's choice in the settings.
  const terminalAllowed = prefsStore.getState().aiTerminalTool;
  const tools: Record<string, Tool> = {};
  for (const name of AGENT_TOOL_ORDER) {
    if (name === "get_terminal_output" && !terminalAllowed) continue;
    const made = all[name];
    if (made) tools[name] = made;
  }
  return withRedactedResults(tools);
}
