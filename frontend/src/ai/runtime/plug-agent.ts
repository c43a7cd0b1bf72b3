// Loads the system's own agent the first time it is needed (the SDK and its tools are a chunk of
// their own) and plugs it into the slot the provider path calls.
import { aiAgent, setRunAiAgent } from "../api-agent";

type TurnModule = typeof import("../agent/turn");

let loading: Promise<TurnModule> | null = null;

/** Plugs the agent in unless one is plugged in already; a failed load is tried again next time. */
export async function plugInAiAgent(): Promise<void> {
  loading ??= import("../agent/turn").catch((error: unknown) => {
    loading = null;
    throw error;
  });
  const turn = await loading;
  if (!aiAgent()) setRunAiAgent(turn.runAgentStream);
}
