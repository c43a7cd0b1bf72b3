// The provider agent's tools asking to run: what the call will do and the user's answer. The
// claude CLI route's permission requests keep their own card (approval-card.tsx).
import { HugeiconsIcon } from "@hugeicons/react";
import { memo, useEffect, useState } from "react";
import { whileLive } from "../../lib/utils";
import { addAlwaysAllowTool } from "../../lib/prefs";
import { touchedPath } from "../agent/file-tools";
import { ALWAYS_ALLOWABLE_TOOLS } from "../agent/guards";
import { useChatStore } from "../chat-store";
import { toolIcon } from "./tool-card";
import { inputOf, type ToolPart } from "./tools";

/** The provider agent's tools that stop for an answer before they run. */
export const API_APPROVAL_TOOLS: ReadonlySet<string> = new Set([
  "write_file",
  "create_directory",
  "edit",
  "multi_edit",
  "bash_run",
  "bash_background",
  "spawn_coding_agent",
  "send_to_agent",
  // Only when they would read outside the workspace.
  "read_file",
  "list_directory",
  "grep",
  "glob",
]);

// The tools whose card names the path the call touches.
const FILE_TOOLS = new Set(["read_file", "list_directory", "grep", "glob", "write_file", "create_directory", "edit", "multi_edit"]);

const LABELS: Record<string, string> = {
  write_file: "Write file",
  edit: "Edit file",
  multi_edit: "Edit file (batch)",
  create_directory: "Create directory",
  bash_run: "Run shell command",
  bash_background: "Spawn background process",
  read_file: "Read file",
  list_directory: "List folder",
  grep: "Search files",
  glob: "Find files",
};

const HEADINGS: Record<string, string> = {
  write_file: "Tavro wants to create a file",
  create_directory: "Tavro wants to create a folder",
  bash_run: "Tavro wants to run a command",
  bash_background: "Tavro wants to run a command in the background",
  edit: "Tavro wants to edit a file",
  multi_edit: "Tavro wants to edit a file",
  read_file: "Tavro wants to read a file outside the workspace",
  list_directory: "Tavro wants to list a folder outside the workspace",
  grep: "Tavro wants to search outside the workspace",
  glob: "Tavro wants to search outside the workspace",
};

export const approvalLabel = (name: string): string => LABELS[name] ?? name;
export const approvalHeading = (name: string): string => HEADINGS[name] ?? `Tavro wants to use ${approvalLabel(name)}`;

/** Lines of a text; a final line break ends the last line rather than starting another. */
export function lineCount(text: unknown): number {
  if (typeof text !== "string" || text === "") return 0;
  const breaks = text.split("\n").length - 1;
  return text.endsWith("\n") ? breaks : breaks + 1;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");

function useTouchedPath(name: string, input: Record<string, unknown>): string {
  const given = str(name === "grep" || name === "glob" ? input.root : input.path);
  const [path, setPath] = useState<string | null>(null);
  useEffect(() => {
    if (!FILE_TOOLS.has(name)) return;
    return whileLive(touchedPath(name, input, useChatStore.getState().live).catch(() => null), setPath);
    // The input of a waiting call does not change; its path and tool decide.
  }, [name, given]);
  return path ?? given;
}

function Body({ name, input }: { name: string; input: Record<string, unknown> }) {
  const touched = useTouchedPath(name, input);
  const path = (
    <div className="font-mono break-all" data-testid="ai-tool-approval-path">
      {touched}
    </div>
  );
  const note = (text: string) => <div className="text-muted-foreground">{text}</div>;
  switch (name) {
    case "bash_run":
    case "bash_background":
      return (
        <>
          {typeof input.cwd === "string" && <div className="font-mono break-all text-muted-foreground">{input.cwd}</div>}
          <pre className="max-h-40 overflow-auto rounded-sm bg-muted px-2 py-1 font-mono whitespace-pre-wrap break-all">{str(input.command)}</pre>
        </>
      );
    case "write_file": {
      const n = lineCount(input.content);
      return (
        <>
          {path}
          {note(`${n} ${n === 1 ? "line" : "lines"} · review in the diff tab`)}
        </>
      );
    }
    case "edit": {
      const removed = lineCount(input.old_string);
      const added = lineCount(input.new_string);
      return (
        <>
          <div className="font-mono break-all" data-testid="ai-tool-approval-path">
            {touched}
            {input.replace_all === true && <span className="text-muted-foreground"> · replace all</span>}
          </div>
          {note(`−${removed} / +${added} ${removed === 1 && added === 1 ? "line" : "lines"} · review in the diff tab`)}
        </>
      );
    }
    case "multi_edit": {
      const n = Array.isArray(input.edits) ? input.edits.length : 0;
      return (
        <>
          {path}
          {note(`${n} ${n === 1 ? "edit" : "edits"} · review in the diff tab`)}
        </>
      );
    }
    case "create_directory":
    case "read_file":
    case "list_directory":
      return path;
    case "grep":
    case "glob":
      return (
        <>
          {path}
          <div className="font-mono break-all text-muted-foreground">{str(input.pattern)}</div>
        </>
      );
    default:
      return <pre className="max-h-40 overflow-auto font-mono whitespace-pre-wrap break-all">{JSON.stringify(input, null, 2)}</pre>;
  }
}

export interface ToolApprovalCardProps {
  part: ToolPart;
  toolName: string;
  onRespond: (approved: boolean) => void;
}

const allowable: readonly string[] = ALWAYS_ALLOWABLE_TOOLS;

function Card({ part, toolName, onRespond }: ToolApprovalCardProps) {
  const [answered, setAnswered] = useState(false);
  const label = approvalLabel(toolName);
  const answer = (approved: boolean) => {
    if (answered) return;
    setAnswered(true);
    onRespond(approved);
  };
  const alwaysAllow = async () => {
    if (answered) return;
    setAnswered(true);
    try {
      await addAlwaysAllowTool(toolName);
    } catch (error) {
      console.error("[ai] always-allow could not be saved", error);
    }
    onRespond(true);
  };
  const button = "rounded-sm px-2 py-0.5 disabled:opacity-50";
  return (
    <div data-testid="ai-tool-approval" data-tool-name={toolName} className="rounded-md border border-amber-500/50 bg-amber-500/5 text-xs">
      <div className="flex min-w-0 items-center gap-1.5 px-2 py-1.5">
        <span className="size-1.5 shrink-0 animate-pulse rounded-full bg-amber-500" />
        <HugeiconsIcon icon={toolIcon(toolName)} size={13} className="shrink-0 text-muted-foreground" />
        <span className="min-w-0 truncate font-medium">{approvalHeading(toolName)}</span>
      </div>
      <div className="space-y-1 border-t border-amber-500/30 px-2 py-1.5">
        <Body name={toolName} input={inputOf(part)} />
      </div>
      <div className="flex items-center gap-1.5 border-t border-amber-500/30 px-2 py-1.5">
        {allowable.includes(toolName) && (
          <button
            type="button"
            data-testid="ai-tool-always-allow"
            disabled={answered}
            title={`Tavro stops asking before it does "${label}"`}
            onClick={() => void alwaysAllow()}
            className={`${button} mr-auto text-muted-foreground hover:bg-accent hover:text-foreground`}
          >
            Always allow this
          </button>
        )}
        <button type="button" data-testid="ai-tool-deny" disabled={answered} onClick={() => answer(false)} className={`${button} ml-auto border border-border hover:bg-accent`}>
          Don't allow
        </button>
        <button type="button" data-testid="ai-tool-allow" disabled={answered} onClick={() => answer(true)} className={`${button} bg-primary text-primary-foreground hover:bg-primary/90`}>
          Allow
        </button>
      </div>
    </div>
  );
}

/** Redrawn only when the tool, the approval or the answer function changes. */
export const ToolApprovalCard = memo(
  Card,
  (a, b) => a.toolName === b.toolName && a.part.approval?.id === b.part.approval?.id && a.onRespond === b.onRespond,
);
