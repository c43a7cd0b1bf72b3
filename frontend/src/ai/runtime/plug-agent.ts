// Loads the system's own agent the first time it is needed (the SDK and its tools are a chunk of
// their own) and plugs it into the slot the provider path calls.
import { loadOnce } from "../../lib/load-once";
import { aiAgent, setRunAiAgent } from "../api-agent";

const turnModule = loadOnce(() => import("../agent/turn"));

/** Plugs the agent in unless one is plugged in already; a failed load is tried again next time. */
export async function plugInAiAgent(): Promise<void> {
  const turn = await turnModule.load();
  if (!aiAgent()) setRunAiAgent(turn.runAgentStream);
}
