// Tool calls as compact cards: a header with a state dot, icon, label and summary, and a body
// with the input, the error or the tool's output read the way each tool answers.
import {
  ArrowDown01Icon,
  ArrowRight01Icon,
  CheckListIcon,
  ComputerTerminal01Icon,
  File01Icon,
  FolderAddIcon,
  Folder01Icon,
  Globe02Icon,
  Idea01Icon,
  PencilEdit02Icon,
  Search01Icon,
  ToolsIcon,
  WorkflowSquare01Icon,
} from "@hugeicons/core-free-icons";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import { memo, type ReactNode, useState } from "react";
import { FileTypeIcon } from "../../explorer/file-icons";
import { cn } from "../../lib/utils";
import { useChatStore } from "../chat-store";
import { INSERT_REFUSALS, type InsertOutcome } from "../live-bridge";
import {
  BODILESS_TOOLS,
  formatSize,
  inputOf,
  plural,
  TERMINAL_TOOL,
  type ToolPart,
  toolLabel,
  toolNameOf,
  toolSummary,
} from "./tools";

const STATE_LABELS: Record<ToolPart["state"], string> = {
  "approval-requested": "awaiting approval",
  "approval-responded": "responded",
  "input-streaming": "preparing",
  "input-available": "running",
  "output-available": "done",
  "output-denied": "denied",
  "output-error": "error",
};

const STATE_DOTS: Record<ToolPart["state"], string> = {
  "approval-requested": "bg-amber-500",
  "approval-responded": "bg-muted-foreground",
  "input-streaming": "bg-sky-500/60 animate-pulse",
  "input-available": "bg-sky-500 animate-pulse",
  "output-available": "bg-emerald-500",
  "output-denied": "bg-muted-foreground",
  "output-error": "bg-red-500",
};

export function StateDot({ state }: { state: ToolPart["state"] }) {
  return <span role="img" aria-label={STATE_LABELS[state]} className={cn("size-1.5 shrink-0 rounded-full", STATE_DOTS[state])} />;
}

const ICONS: Record<string, IconSvgElement> = {
  read_file: File01Icon,
  list_directory: Folder01Icon,
  write_file: PencilEdit02Icon,
  create_directory: FolderAddIcon,
  edit: PencilEdit02Icon,
  multi_edit: PencilEdit02Icon,
  bash_run: ComputerTerminal01Icon,
  bash_background: ComputerTerminal01Icon,
  bash_logs: ComputerTerminal01Icon,
  bash_list: ComputerTerminal01Icon,
  bash_kill: ComputerTerminal01Icon,
  grep: Search01Icon,
  glob: Search01Icon,
  suggest_command: Idea01Icon,
  open_preview: Globe02Icon,
  run_subagent: WorkflowSquare01Icon,
  todo_write: CheckListIcon,
  [TERMINAL_TOOL]: ComputerTerminal01Icon,
};

export const toolIcon = (name: string): IconSvgElement => ICONS[name] ?? ToolsIcon;

type Obj = Record<string, unknown>;
const asObj = (v: unknown): Obj | null => (v && typeof v === "object" && !Array.isArray(v) ? (v as Obj) : null);
const asStr = (v: unknown): string | null => (typeof v === "string" ? v : null);
const json = (v: unknown) => JSON.stringify(v, null, 2) ?? String(v);

const Pre = ({ children, className }: { children: ReactNode; className?: string }) => (
  <pre className={cn("max-h-64 overflow-auto whitespace-pre-wrap break-all rounded-sm bg-muted/50 p-2 font-mono text-[11px]", className)}>
    {children}
  </pre>
);

function InputView({ name, input }: { name: string; input: Obj }) {
  const row = (k: string, v: unknown) =>
    typeof v === "string" || typeof v === "number" ? (
      <div key={k} className="flex gap-2 font-mono text-[11px]">
        <span className="text-muted-foreground">{k}</span>
        <span className="break-all">{String(v)}</span>
      </div>
    ) : null;
  switch (name) {
    case "bash_run":
    case "bash_background":
      return (
        <div data-part="input">
          {row("cwd", input.cwd)}
          {row("command", input.command)}
        </div>
      );
    case "read_file":
    case "list_directory":
    case "create_directory":
    case "open_preview":
      return <div data-part="input">{input.path !== undefined ? row("path", input.path) : row("url", input.url)}</div>;
    case "grep":
      return (
        <div data-part="input">
          {input.pattern !== undefined ? row("pattern", input.pattern) : row("query", input.query)}
          {input.path !== undefined ? row("path", input.path) : row("root", input.root)}
        </div>
      );
    default:
      return Object.keys(input).length > 0 ? (
        <div data-part="input">
          <Pre>{json(input)}</Pre>
        </div>
      ) : null;
  }
}

function lineTotal(content: string): number {
  return content === "" ? 0 : content.replace(/\n$/, "").split("\n").length;
}

function Check({ children }: { children: ReactNode }) {
  return (
    <div className="font-mono text-[11px]">
      <span className="text-emerald-600 dark:text-emerald-400">✓</span> {children}
    </div>
  );
}

/** `text` with every case-insensitive occurrence of `pattern` marked. */
function Marked({ text, pattern }: { text: string; pattern: string }) {
  if (!pattern) return <>{text}</>;
  const lower = text.toLowerCase();
  const needle = pattern.toLowerCase();
  const out: ReactNode[] = [];
  let at = 0;
  for (let i = lower.indexOf(needle); i >= 0 && needle; i = lower.indexOf(needle, i + needle.length)) {
    if (i > at) out.push(text.slice(at, i));
    out.push(
      <mark key={i} className="rounded-sm bg-amber-300/40 text-inherit">
        {text.slice(i, i + needle.length)}
      </mark>,
    );
    at = i + needle.length;
  }
  if (at < text.length) out.push(text.slice(at));
  return <>{out}</>;
}

function GrepOutput({ out, pattern }: { out: Obj; pattern: string }) {
  const hits = Array.isArray(out.hits) ? (out.hits as Obj[]) : [];
  const scanned = typeof out.files_scanned === "number" ? out.files_scanned : null;
  if (hits.length === 0) {
    return <div className="font-mono text-[11px] text-muted-foreground">no matches{scanned !== null ? ` · ${scanned} files scanned` : ""}</div>;
  }
  return (
    <div>
      <div className="max-h-64 overflow-auto font-mono text-[11px]">
        {hits.slice(0, 200).map((h, i) => (
          <div key={i} data-grep-hit className="truncate">
            <span className="text-muted-foreground">
              {asStr(h.rel) ?? asStr(h.path)}:{String(h.line ?? "")}
            </span>{" "}
            <Marked text={asStr(h.text) ?? ""} pattern={pattern} />
          </div>
        ))}
      </div>
      <div data-grep-footer className="mt-1 text-[11px] text-muted-foreground">
        {plural(hits.length, "hit", "hits")}
        {scanned !== null ? ` · ${scanned} files` : ""}
        {out.truncated ? " · truncated" : ""}
      </div>
    </div>
  );
}

function CommandResult({ out }: { out: Obj }) {
  const stdout = asStr(out.stdout) ?? "";
  const stderr = asStr(out.stderr) ?? "";
  const [tab, setTab] = useState<"stdout" | "stderr">(stdout ? "stdout" : "stderr");
  const code = typeof out.exit_code === "number" ? out.exit_code : null;
  const tabButton = (name: "stdout" | "stderr", text: string) => (
    <button
      type="button"
      role="tab"
      aria-selected={tab === name}
      disabled={!text}
      onClick={() => setTab(name)}
      className={cn("rounded-sm px-1.5 py-0.5 disabled:opacity-40", tab === name && "bg-accent text-foreground")}
    >
      {name} {text.length}
    </button>
  );
  const shown = tab === "stdout" ? stdout : stderr;
  return (
    <div data-part="command-result">
      <div role="tablist" className="mb-1 flex items-center gap-1 text-[11px] text-muted-foreground">
        {tabButton("stdout", stdout)}
        {tabButton("stderr", stderr)}
        {code !== null && (
          <span className={cn("ml-auto rounded-sm px-1.5 font-mono", code === 0 ? "bg-emerald-500/15 text-emerald-600" : "bg-red-500/15 text-red-600")}>
            exit {code}
          </span>
        )}
        {out.timed_out ? <span>timed out</span> : null}
        {out.truncated ? <span>truncated</span> : null}
      </div>
      {shown && <Pre>{shown}</Pre>}
      {typeof out.cwd_after === "string" && <div className="mt-1 font-mono text-[11px] text-muted-foreground">cwd → {out.cwd_after}</div>}
    </div>
  );
}

function Suggestion({ out }: { out: Obj }) {
  const command = asStr(out.command) ?? "";
  const [outcome, setOutcome] = useState<InsertOutcome | "pending" | null>(null);
  const inserted = outcome === "inserted";
  const insert = () => {
    setOutcome("pending");
    void useChatStore
      .getState()
      .live.insertAtPrompt(command)
      .then(setOutcome, () => setOutcome("no-terminal"));
  };
  return (
    <div data-part="suggestion" className="space-y-1">
      {typeof out.explanation === "string" && <div className="text-xs">{out.explanation}</div>}
      <Pre>{command}</Pre>
      <button
        type="button"
        aria-label="Insert into active terminal"
        disabled={inserted || outcome === "pending"}
        onClick={insert}
        className="rounded-sm border border-border px-2 py-0.5 text-xs hover:bg-accent disabled:opacity-60"
      >
        {inserted ? "Inserted" : "Insert"}
      </button>
      {outcome === "busy" || outcome === "no-terminal" ? (
        <div role="status" data-part="insert-refused" className="text-[11px] text-muted-foreground">
          {INSERT_REFUSALS[outcome]}
        </div>
      ) : null}
    </div>
  );
}

function OutputView({ name, input, output }: { name: string; input: Obj; output: unknown }) {
  const out = asObj(output);
  if (out) {
    const path = asStr(out.path) ?? asStr(input.path) ?? "";
    switch (name) {
      case "read_file": {
        const content = asStr(out.content);
        const size = typeof out.size === "number" ? out.size : null;
        return (
          <Check>
            read · {path}
            {content !== null && ` (${plural(lineTotal(content), "line", "lines")}${size !== null ? `, ${formatSize(size)}` : ""})`}
          </Check>
        );
      }
      case "list_directory": {
        const entries = Array.isArray(out.entries) ? (out.entries as Obj[]) : [];
        if (entries.length === 0) return <div className="text-[11px] text-muted-foreground">empty</div>;
        const isDir = (e: Obj) => e.kind === "directory" || e.kind === "dir";
        const sorted = [...entries.filter(isDir), ...entries.filter((e) => !isDir(e))];
        return (
          <div className="max-h-64 overflow-auto font-mono text-[11px]">
            {sorted.map((e, i) => (
              <div key={i}>{`${asStr(e.name) ?? ""}${isDir(e) ? "/" : ""}`}</div>
            ))}
          </div>
        );
      }
      case "bash_run":
        return <CommandResult out={out} />;
      case "suggest_command":
        return <Suggestion out={out} />;
      case "grep":
        return <GrepOutput out={out} pattern={asStr(input.pattern) ?? asStr(input.query) ?? ""} />;
      case "glob": {
        const list = (Array.isArray(out.matches) ? out.matches : Array.isArray(out.paths) ? out.paths : []) as unknown[];
        if (list.length === 0) return <div className="text-[11px] text-muted-foreground">no matches</div>;
        return (
          <div className="max-h-64 overflow-auto font-mono text-[11px]">
            {list.slice(0, 300).map((m, i) => (
              <div key={i}>{String(m)}</div>
            ))}
          </div>
        );
      }
      case "edit":
      case "multi_edit":
        if (out.ok === true || typeof out.replacements === "number") {
          return (
            <Check>
              {typeof out.replacements === "number" ? `${plural(out.replacements, "replacement", "replacements")} ` : ""}· {path}
            </Check>
          );
        }
        break;
      case "write_file":
      case "create_directory":
        return (
          <Check>
            {name === "write_file" ? "wrote" : "created"} · {path}
            {typeof out.bytesWritten === "number" ? ` (${formatSize(out.bytesWritten)})` : ""}
          </Check>
        );
      case "bash_background":
        return (
          <div className="font-mono text-[11px]">
            {String(out.handle ?? "")} running {asStr(out.command) ?? asStr(input.command) ?? ""}
          </div>
        );
    }
    return <Pre>{json(output)}</Pre>;
  }
  if (typeof output === "string") return <Pre>{output}</Pre>;
  if (output === undefined || output === null) return null;
  return <Pre>{json(output)}</Pre>;
}

function hasBody(name: string, part: ToolPart): boolean {
  if (part.state === "output-error") return true;
  if (BODILESS_TOOLS.has(name)) return false;
  return Object.keys(inputOf(part)).length > 0 || part.output !== undefined;
}

function ToolCardView({ part, inActivity = false }: { part: ToolPart; inActivity?: boolean }) {
  const name = toolNameOf(part);
  const input = inputOf(part);
  const summary = toolSummary(name, input);
  const failed = part.state === "output-error";
  const body = hasBody(name, part);
  const [toggled, setToggled] = useState<boolean | null>(null);
  const open = body && (toggled ?? (inActivity ? failed : name === "list_directory"));
  return (
    <div data-testid="ai-tool-card" data-tool-name={name} data-state={part.state} className="rounded-md border border-border bg-card/50 text-xs">
      <button
        type="button"
        aria-expanded={body ? open : undefined}
        disabled={!body}
        onClick={() => setToggled(!open)}
        className="flex w-full min-w-0 items-center gap-1.5 px-2 py-1.5 text-left disabled:cursor-default"
      >
        <StateDot state={part.state} />
        <HugeiconsIcon icon={toolIcon(name)} size={13} className="shrink-0 text-muted-foreground" />
        <span className="shrink-0 font-medium">{toolLabel(name)}</span>
        {summary && <span className="min-w-0 truncate font-mono text-muted-foreground">{summary}</span>}
        {failed && <span className="shrink-0 text-red-600">failed</span>}
        {body && <HugeiconsIcon icon={open ? ArrowDown01Icon : ArrowRight01Icon} size={12} className="ml-auto shrink-0 text-muted-foreground" />}
      </button>
      {open && (
        <div className="space-y-1.5 border-t border-border px-2 py-1.5">
          <InputView name={name} input={input} />
          {failed && (
            <div data-part="error" className="text-red-600">
              <div className="font-medium">Error</div>
              <Pre>{part.errorText}</Pre>
            </div>
          )}
          {part.state === "output-available" && <OutputView name={name} input={input} output={part.output} />}
        </div>
      )}
    </div>
  );
}

/** Cards without a body redraw only when what they show changes. */
export const ToolCard = memo(ToolCardView, (a, b) => {
  if (a.inActivity !== b.inActivity) return false;
  const name = toolNameOf(b.part);
  if (!BODILESS_TOOLS.has(name)) return a.part === b.part;
  return (
    a.part.state === b.part.state &&
    a.part.output === b.part.output &&
    a.part.errorText === b.part.errorText &&
    toolSummary(name, inputOf(a.part)) === toolSummary(name, inputOf(b.part))
  );
});

/** A file read shown as one line. */
export function ReadRow({ part }: { part: ToolPart }) {
  const path = String(inputOf(part).path ?? "");
  const failed = part.state === "output-error";
  return (
    <div data-read-row data-tool-name="read_file" className="flex min-w-0 items-center gap-1.5 px-2 py-1 text-xs">
      <span
        role="img"
        aria-label={STATE_LABELS[part.state]}
        className={cn("size-1.5 shrink-0 rounded-full", failed ? "bg-red-500" : "border border-muted-foreground")}
      />
      <FileTypeIcon name={path.split("/").pop() ?? path} size={13} />
      <span className="shrink-0 text-muted-foreground">Read</span>
      <span className="min-w-0 truncate font-mono">{path}</span>
    </div>
  );
}
