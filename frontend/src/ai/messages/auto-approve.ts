// Answers for tools the user always allows. Each approval id is answered at most once per page,
// and only after its target is checked: a write outside the workspace root or to a start-up,
// agent-settings or autostart file is still asked for, whatever the list says.
import type { UIMessage } from "ai";
import { create } from "zustand";
import { native } from "../../lib/native";
import { guardedCanonicalWrite, needsExplicitApproval } from "../agent/guards";
import { homeFolder, resolveToolPath } from "../agent/paths";
import { useChatStore } from "../chat-store";
import { inputOf, isAsking, isToolPart, toolNameOf } from "./tools";

/** "checking" while the target is looked at, then answered automatically or asked. */
export type AutoDecision = "checking" | "auto" | "ask";

export const useAutoApprovals = create<{ decisions: Record<string, AutoDecision> }>()(() => ({ decisions: {} }));

const decide = (id: string, decision: AutoDecision) => useAutoApprovals.setState((s) => ({ decisions: { ...s.decisions, [id]: decision } }));

export interface AutoApproveDeps {
  cwd(): string | null;
  workspaceRoot(): string | null;
  home(): Promise<string | null>;
  canonicalize(path: string): Promise<string>;
}

const liveDeps: AutoApproveDeps = {
  cwd: () => useChatStore.getState().live.getCwd(),
  workspaceRoot: () => useChatStore.getState().live.getWorkspaceRoot(),
  home: homeFolder,
  canonicalize: (path) => native.fsCanonicalize({ path }),
};

/** Whether the call must be asked although its tool is always allowed. Never throws: a doubt asks. */
export async function mustAsk(input: Record<string, unknown>, deps: AutoApproveDeps): Promise<boolean> {
  try {
    if (typeof input.path !== "string") return true;
    const home = await deps.home();
    const target = resolveToolPath(input.path, deps.cwd(), home);
    if ("error" in target) return true;
    const root = deps.workspaceRoot();
    if (needsExplicitApproval(target.path, root, home)) return true;
    // The same question for the path as the write will see it, links followed.
    const guard = await guardedCanonicalWrite(target.path, deps.canonicalize);
    const real = guard.ok ? (guard.canonical ?? target.path) : target.path;
    const canonical = async (p: string | null) => (p === null ? null : deps.canonicalize(p).catch(() => p));
    return needsExplicitApproval(real, await canonical(root), await canonical(home));
  } catch {
    return true;
  }
}

/** Answers "approved" once for each asking part whose tool the user always allows and whose target needs no question. */
export function autoApprove(
  messages: readonly UIMessage[],
  allowed: readonly string[],
  respond: (id: string, approved: boolean) => void,
  deps: AutoApproveDeps = liveDeps,
): void {
  if (allowed.length === 0) return;
  for (const message of messages.slice(-2)) {
    if (message.role !== "assistant") continue;
    for (const part of message.parts) {
      if (!isToolPart(part) || !isAsking(part) || !part.approval) continue;
      const id = part.approval.id;
      if (!allowed.includes(toolNameOf(part)) || useAutoApprovals.getState().decisions[id]) continue;
      decide(id, "checking");
      void mustAsk(inputOf(part), deps).then((ask) => {
        decide(id, ask ? "ask" : "auto");
        if (!ask) respond(id, true);
      });
    }
  }
}
