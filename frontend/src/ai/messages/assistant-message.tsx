// An answer: text as markdown, reasoning, tool calls as cards, read rows and activity rows, and
// the approval card while a tool asks to run.
import { ArrowDown01Icon, ArrowRight01Icon, CheckmarkCircle02Icon, RepeatIcon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import type { UIMessage } from "ai";
import { memo, useCallback, useState } from "react";
import { useStore } from "zustand";
import { prefsStore } from "../../lib/prefs";
import { Spinner } from "../../ui";
import { useChatStore } from "../chat-store";
import { ApprovalCard } from "./approval-card";
import { useAutoApprovals } from "./auto-approve";
import { wasStopped } from "../sessions";
import { CopyButton } from "./copy-button";
import { Markdown } from "./lazy-markdown";
import { API_APPROVAL_TOOLS, ToolApprovalCard } from "./tool-approval-card";
import { ReadRow, ToolCard } from "./tool-card";
import { activitySummary, type AnyPart, groupParts, isAsking, isRunning, isToolPart, type ToolPart, toolNameOf } from "./tools";

function Reasoning({ text }: { text: string }) {
  const [open, setOpen] = useState(false);
  return (
    <div data-part="reasoning" className="text-xs">
      <button type="button" aria-expanded={open} onClick={() => setOpen(!open)} className="flex items-center gap-1 text-muted-foreground hover:text-foreground">
        Reasoned
        <HugeiconsIcon icon={open ? ArrowDown01Icon : ArrowRight01Icon} size={12} />
      </button>
      {open && <div className="mt-1 border-l border-border pl-3 text-[12px] whitespace-pre-wrap text-muted-foreground">{text}</div>}
    </div>
  );
}

function Member({ part, inActivity }: { part: ToolPart; inActivity?: boolean }) {
  return toolNameOf(part) === "read_file" ? <ReadRow part={part} /> : <ToolCard part={part} inActivity={inActivity} />;
}

function ActivityRow({ parts }: { parts: ToolPart[] }) {
  const working = parts.some(isRunning);
  const failed = parts.some((p) => p.state === "output-error");
  const [toggled, setToggled] = useState<boolean | null>(null);
  const open = toggled ?? failed;
  return (
    <div data-activity-row className="rounded-md border border-border text-xs">
      <button type="button" aria-expanded={open} onClick={() => setToggled(!open)} className="flex w-full items-center gap-1.5 px-2 py-1.5 text-left">
        {working ? <Spinner className="size-3" label="Working" /> : <HugeiconsIcon icon={CheckmarkCircle02Icon} size={13} className="text-muted-foreground" />}
        <span data-activity-summary className="min-w-0 truncate">
          <span className="font-medium">{working ? "Working" : "Worked"}</span>
          <span className="text-muted-foreground"> · {activitySummary(parts.map(toolNameOf))}</span>
          {failed && <span className="text-red-600"> failed</span>}
        </span>
        <HugeiconsIcon icon={open ? ArrowDown01Icon : ArrowRight01Icon} size={12} className="ml-auto shrink-0 text-muted-foreground" />
      </button>
      {open && (
        <div className="space-y-1 border-t border-border p-1.5">
          {parts.map((p) => (
            <Member key={p.toolCallId} part={p} inActivity />
          ))}
        </div>
      )}
    </div>
  );
}

/**
 * A call waiting for the user. The provider agent's tools get their own card; an always-allowed
 * one shows it only when its target still has to be asked for. Anything else (the claude CLI
 * route's permission requests) keeps the general card.
 */
function Asking({ part }: { part: ToolPart }) {
  const name = toolNameOf(part);
  const id = part.approval?.id ?? "";
  const allowed = useStore(prefsStore, (s) => s.aiAlwaysAllowTools.includes(name));
  const decision = useAutoApprovals((s) => s.decisions[id]);
  const onRespond = useCallback((approved: boolean) => useChatStore.getState().respondToApproval(id, approved), [id]);
  if (!API_APPROVAL_TOOLS.has(name)) return <ApprovalCard part={part} />;
  if (allowed && decision !== "ask") return null;
  return <ToolApprovalCard part={part} toolName={name} onRespond={onRespond} />;
}

function Single({ part, streamingText }: { part: AnyPart; streamingText: boolean }) {
  if (part.type === "text") return part.text ? <Markdown text={part.text} streaming={streamingText} /> : null;
  if (part.type === "reasoning") return part.text ? <Reasoning text={part.text} /> : null;
  if (!isToolPart(part)) return null;
  return isAsking(part) ? <Asking part={part} /> : <Member part={part} />;
}

export const AssistantMessage = memo(function AssistantMessage({
  message,
  streaming,
  onRetry,
}: {
  message: UIMessage;
  streaming: boolean;
  onRetry: (messageId: string) => void;
}) {
  const groups = groupParts(message.parts);
  let lastText = -1;
  message.parts.forEach((p, i) => {
    if (p.type === "text") lastText = i;
  });
  const textOf = () =>
    message.parts
      .filter((p) => p.type === "text")
      .map((p) => p.text)
      .join("\n")
      .trim();
  return (
    <div data-testid="ai-message" data-role="assistant" className="group/message flex flex-col gap-2">
      {groups.map((g) =>
        g.kind === "activity" ? (
          <ActivityRow key={g.index} parts={g.parts} />
        ) : (
          <Single key={g.index} part={g.part} streamingText={streaming && g.index === lastText} />
        ),
      )}
      {!streaming && wasStopped(message) && (
        <div data-testid="ai-message-stopped" className="text-xs text-muted-foreground italic">
          Stopped
        </div>
      )}
      {!streaming && (
        <div className="flex gap-0.5 opacity-60 group-hover/message:opacity-100">
          <CopyButton text={textOf} label="Copy message" />
          <button
            type="button"
            aria-label="Retry"
            title="Retry"
            onClick={() => onRetry(message.id)}
            className="inline-flex size-6 items-center justify-center rounded-sm text-muted-foreground hover:bg-accent hover:text-foreground"
          >
            <HugeiconsIcon icon={RepeatIcon} size={14} />
          </button>
        </div>
      )}
    </div>
  );
});
