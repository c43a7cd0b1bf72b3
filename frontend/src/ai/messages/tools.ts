// What the view knows about tool calls: their names, labels, one-line summaries, the classes an
// activity row counts, and how an assistant message's parts are grouped.
import type { DynamicToolUIPart, ToolUIPart, UIMessage } from "ai";

export type ToolPart = ToolUIPart | DynamicToolUIPart;
export type AnyPart = UIMessage["parts"][number];

export function isToolPart(part: AnyPart): part is ToolPart {
  return part.type === "dynamic-tool" || part.type.startsWith("tool-");
}

export function toolNameOf(part: ToolPart): string {
  return part.type === "dynamic-tool" ? part.toolName : part.type.slice("tool-".length);
}

/** The claude agent's terminal tool, as the CLI names the built-in server's tool. */
export const TERMINAL_TOOL = "mcp__tavro-terminal__read_terminal";

type Input = Record<string, unknown>;

export function inputOf(part: ToolPart): Input {
  const input = part.input;
  return input && typeof input === "object" && !Array.isArray(input) ? (input as Input) : {};
}

const str = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const first = (input: Input, ...keys: string[]): string | null => {
  for (const k of keys) {
    const v = input[k];
    if (typeof v === "string" && v !== "") return v;
    if (typeof v === "number") return String(v);
  }
  return null;
};

interface ToolRow {
  label: string;
  summary: (input: Input) => string | null;
}

const byPath: ToolRow["summary"] = (i) => str(i.path);

const TOOLS: Record<string, ToolRow> = {
  read_file: { label: "Read", summary: byPath },
  list_directory: { label: "List", summary: byPath },
  write_file: { label: "Write", summary: byPath },
  create_directory: { label: "Create dir", summary: byPath },
  edit: { label: "Edit", summary: byPath },
  multi_edit: { label: "Edit", summary: byPath },
  bash_run: { label: "Run", summary: (i) => str(i.command) },
  bash_background: { label: "Spawn", summary: (i) => str(i.command) },
  bash_logs: { label: "Logs", summary: (i) => first(i, "id") },
  bash_list: { label: "Jobs", summary: () => null },
  bash_kill: { label: "Kill", summary: (i) => first(i, "id") },
  grep: { label: "Search", summary: (i) => first(i, "pattern", "query") },
  glob: { label: "Glob", summary: (i) => str(i.pattern) },
  suggest_command: { label: "Suggest", summary: (i) => first(i, "intent", "description") },
  open_preview: { label: "Preview", summary: (i) => first(i, "path", "url") },
  run_subagent: { label: "Subagent", summary: (i) => first(i, "agent", "task") },
  todo_write: {
    label: "Todos",
    summary: (i) => (Array.isArray(i.todos) ? `${i.todos.length} ${i.todos.length === 1 ? "item" : "items"}` : null),
  },
  [TERMINAL_TOOL]: { label: "Terminal", summary: () => "read_terminal" },
};

export function toolLabel(name: string): string {
  return TOOLS[name]?.label ?? name;
}

export function toolSummary(name: string, input: Input): string | null {
  return TOOLS[name]?.summary(input) ?? null;
}

/** Cards whose results live elsewhere (plan review, diff tabs, to-do panel): no body. */
export const BODILESS_TOOLS = new Set(["write_file", "edit", "multi_edit", "run_subagent", "todo_write"]);

export type ToolClass = "file" | "command" | "search" | "edit" | "task" | "step";

const CLASSES: Record<string, ToolClass> = {
  read_file: "file",
  grep: "search",
  glob: "search",
  bash_run: "command",
  bash_background: "command",
  bash_logs: "command",
  bash_list: "command",
  bash_kill: "command",
  write_file: "edit",
  edit: "edit",
  multi_edit: "edit",
  create_directory: "edit",
  run_subagent: "task",
};

const NOUNS: Record<ToolClass, [string, string]> = {
  file: ["file", "files"],
  command: ["command", "commands"],
  search: ["search", "searches"],
  edit: ["edit", "edits"],
  task: ["task", "tasks"],
  step: ["step", "steps"],
};

const CLASS_ORDER: ToolClass[] = ["file", "command", "search", "edit", "task", "step"];

/** "1 command, 2 searches": the members counted by class, in a fixed order. */
export function activitySummary(names: readonly string[]): string {
  const counts = new Map<ToolClass, number>();
  for (const name of names) {
    const cls = CLASSES[name] ?? "step";
    counts.set(cls, (counts.get(cls) ?? 0) + 1);
  }
  return CLASS_ORDER.filter((c) => counts.has(c))
    .map((c) => {
      const n = counts.get(c)!;
      return `${n} ${NOUNS[c][n === 1 ? 0 : 1]}`;
    })
    .join(", ");
}

export const isAsking = (part: ToolPart) => part.state === "approval-requested";
export const isRunning = (part: ToolPart) => part.state === "input-streaming" || part.state === "input-available";

export type Group =
  | { kind: "single"; part: AnyPart; index: number }
  | { kind: "activity"; parts: ToolPart[]; index: number };

/** Parts that show nothing (step boundaries, sources, data) do not split a run of tool calls. */
const isSilent = (part: AnyPart) =>
  part.type === "step-start" || part.type === "source-url" || part.type === "source-document" || part.type.startsWith("data-");

/** A message's parts in order: runs of two or more tool calls not asking for approval become one row. */
export function groupParts(parts: readonly AnyPart[]): Group[] {
  const out: Group[] = [];
  let run: { parts: ToolPart[]; index: number } | null = null;
  const flush = () => {
    if (!run) return;
    if (run.parts.length >= 2) out.push({ kind: "activity", parts: run.parts, index: run.index });
    else out.push({ kind: "single", part: run.parts[0]!, index: run.index });
    run = null;
  };
  parts.forEach((part, index) => {
    if (isSilent(part)) return;
    if (isToolPart(part) && !isAsking(part)) {
      if (run) run.parts.push(part);
      else run = { parts: [part], index };
      return;
    }
    flush();
    out.push({ kind: "single", part, index });
  });
  flush();
  return out;
}

/** Bytes in the view's units: B, KB, MB. */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes}B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)}KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)}MB`;
}

export const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;
