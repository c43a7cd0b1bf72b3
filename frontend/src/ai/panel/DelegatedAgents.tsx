// One status line per Claude Code agent the session delegated work to: starting, waiting for the
// user, working, done or exited, told as the agent's terminal reports it. A line leads to the
// agent's terminal.
import { useShallow } from "zustand/react/shallow";
import { useT } from "../../i18n";
import { cn } from "../../lib/utils";
import { Spinner } from "../../ui";
import { type AgentRun, type AgentRunStatus, useAgentRuns } from "../agent/agent-runs";

const DOT: Record<AgentRunStatus, string> = {
  starting: "",
  waiting: "bg-amber-500",
  working: "",
  done: "bg-emerald-500",
  exited: "bg-muted-foreground/50",
  failed: "bg-red-500",
};

export function DelegatedAgents({ sessionId, onOpen }: { sessionId: string; onOpen: (run: AgentRun) => void }) {
  const t = useT();
  const runs = useAgentRuns(useShallow((s) => s.sessionRuns(sessionId)));
  if (runs.length === 0) return null;
  return (
    <section data-testid="ai-delegated-agents" aria-label={t("ai.delegated.title")} className="border-t border-border px-3 py-1.5 text-xs">
      <ul className="space-y-0.5">
        {runs.map((run) => {
          const busy = run.status === "starting" || run.status === "working";
          return (
            <li key={run.leafId}>
              <button
                type="button"
                data-testid="ai-delegated-agent"
                data-status={run.status}
                title={t("ai.delegated.open")}
                onClick={() => onOpen(run)}
                className="flex w-full min-w-0 items-center gap-2 rounded px-1 py-0.5 text-left hover:bg-accent"
              >
                {busy ? <Spinner className="size-3" label={t(`ai.delegated.status.${run.status}`)} /> : <span className={cn("size-2 shrink-0 rounded-full", DOT[run.status])} />}
                <span className="shrink-0 font-medium">claude</span>
                <span className="min-w-0 flex-1 truncate text-muted-foreground">{run.task}</span>
                <span className={cn("shrink-0", run.status === "waiting" && "font-medium text-amber-600", run.status === "failed" && "text-red-600")}>
                  {t(`ai.delegated.status.${run.status}`)}
                </span>
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
