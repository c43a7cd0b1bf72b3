// What the dock shows while a step runs: a short label of the step's last tool call.

/** The text itself when at most `n` long, else its first n − 1 characters and "…". */
export function cut(text: string, n: number): string {
  return text.length <= n ? text : `${text.slice(0, n - 1)}…`;
}

type Input = Record<string, unknown>;

const str = (v: unknown): string => (typeof v === "string" ? v : "");

/** The text after the last "/" of the input's path. */
function nameOf(input: Input): string {
  const path = input.path;
  if (typeof path !== "string") return "";
  return path.slice(path.lastIndexOf("/") + 1);
}

export const STEP_LABELS: Readonly<Record<string, (input: Input) => string>> = {
  read_file: (i) => `Reading ${nameOf(i)}`,
  list_directory: (i) => `Listing ${nameOf(i)}`,
  grep: (i) => `Grepping ${cut(str(i.pattern), 40)}`,
  glob: (i) => `Globbing ${cut(str(i.pattern), 40)}`,
  edit: (i) => `Editing ${nameOf(i)}`,
  multi_edit: (i) => `Editing ${nameOf(i)}`,
  write_file: (i) => `Writing ${nameOf(i)}`,
  create_directory: (i) => `Creating ${nameOf(i)}`,
  bash_run: (i) => `Running ${cut(str(i.command), 60)}`,
  bash_background: (i) => `Spawning ${cut(str(i.command), 60)}`,
  bash_logs: () => "Reading logs",
  bash_list: () => "Listing background processes",
  bash_kill: () => "Stopping background process",
  suggest_command: (i) => `Suggesting ${cut(str(i.command), 60)}`,
  todo_write: (i) => `Updating plan (${Array.isArray(i.todos) ? i.todos.length : 0} items)`,
  run_subagent: (i) => `Spawning ${typeof i.type === "string" && i.type !== "" ? i.type : "subagent"} subagent`,
};

/** The label of one tool call. */
export function toolStepLabel(toolName: string, input: unknown): string {
  const label = STEP_LABELS[toolName];
  if (!label) return `Calling ${toolName}`;
  const obj = input && typeof input === "object" && !Array.isArray(input) ? (input as Input) : {};
  return label(obj);
}

/** A finished step's label: its last tool call's, "Writing" for text alone, else null. */
export function stepLabel(step: { toolCalls: ReadonlyArray<{ toolName: string; input: unknown }>; text: string }): string | null {
  const last = step.toolCalls.at(-1);
  if (last) return toolStepLabel(last.toolName, last.input);
  return step.text !== "" ? "Writing" : null;
}
