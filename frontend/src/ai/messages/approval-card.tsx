// A tool asking to run: what it is, what it will do, and the user's answer.
import { HugeiconsIcon } from "@hugeicons/react";
import { useState } from "react";
import { useChatStore } from "../chat-store";
import { StateDot, toolIcon } from "./tool-card";
import { inputOf, type ToolPart, toolLabel, toolNameOf, toolSummary } from "./tools";

// The inputs that say best what a tool is about to do, the agents' own names included.
const HEADLINE_KEYS = ["command", "path", "file_path", "notebook_path", "url", "pattern", "query", "description", "prompt"];

/** A line saying what the call does, and the rest of its input as readable key and value rows. */
export function describeInput(name: string, input: Record<string, unknown>): { headline: string | null; details: [string, string][] } {
  const fromTable = toolSummary(name, input);
  const key = HEADLINE_KEYS.find((k) => typeof input[k] === "string" && input[k] !== "");
  const headline = fromTable ?? (key ? String(input[key]) : null);
  const details: [string, string][] = [];
  for (const [k, v] of Object.entries(input)) {
    if (v === undefined || (k === key && fromTable === null)) continue;
    const shown = typeof v === "string" ? v : JSON.stringify(v, null, 2);
    details.push([k, shown.length > 2000 ? `${shown.slice(0, 2000)}…` : shown]);
  }
  return { headline, details };
}

const ANSWERS: [boolean, string, string, string][] = [
  [false, "Deny", "ai-deny", "border border-border hover:bg-accent"],
  [true, "Approve", "ai-approve", "bg-primary text-primary-foreground hover:bg-primary/90"],
];

export function ApprovalCard({ part }: { part: ToolPart }) {
  const name = toolNameOf(part);
  const { headline, details } = describeInput(name, inputOf(part));
  const [answered, setAnswered] = useState(false);
  const respond = (approved: boolean) => {
    if (!part.approval || answered) return;
    setAnswered(true);
    useChatStore.getState().respondToApproval(part.approval.id, approved);
  };
  return (
    <div data-testid="ai-tool-card" data-approval-card data-tool-name={name} data-state={part.state} className="rounded-md border border-amber-500/50 bg-amber-500/5 text-xs">
      <div className="flex min-w-0 items-center gap-1.5 px-2 py-1.5">
        <StateDot state={part.state} />
        <HugeiconsIcon icon={toolIcon(name)} size={13} className="shrink-0 text-muted-foreground" />
        <span className="shrink-0 font-medium">{toolLabel(name)}</span>
        {headline && <span className="min-w-0 truncate font-mono text-muted-foreground">{headline}</span>}
      </div>
      {details.length > 0 && (
        <dl className="max-h-48 space-y-0.5 overflow-auto border-t border-amber-500/30 px-2 py-1.5 font-mono text-[11px]">
          {details.map(([k, v]) => (
            <div key={k} className="flex gap-2">
              <dt className="shrink-0 text-muted-foreground">{k}</dt>
              <dd className="min-w-0 whitespace-pre-wrap break-all">{v}</dd>
            </div>
          ))}
        </dl>
      )}
      <div className="flex justify-end gap-1.5 border-t border-amber-500/30 px-2 py-1.5">
        {ANSWERS.map(([approved, label, testId, look]) => (
          <button
            key={testId}
            type="button"
            data-testid={testId}
            disabled={answered}
            onClick={() => respond(approved)}
            className={`rounded-sm px-2 py-0.5 disabled:opacity-50 ${look}`}
          >
            {label}
          </button>
        ))}
      </div>
    </div>
  );
}
