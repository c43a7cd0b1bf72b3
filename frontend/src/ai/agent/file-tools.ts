// The agent's file and search tools. Placeholder until the file tools land.
import type { Tool } from "ai";
import type { AgentToolContext } from "./context";

export function createFileTools(_ctx: AgentToolContext): Record<string, Tool> {
  return {};
}
