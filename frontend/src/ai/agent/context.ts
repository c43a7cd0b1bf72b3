// What the agent's tools may ask of the dock and the main window, one per chat session.
export type { AiToolContext as AgentToolContext } from "../api-agent";
