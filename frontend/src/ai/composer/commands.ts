// The composer's slash commands and what a typed command line turns into.
import type { SlashCommand, SlashCommandName } from "./types";

export const SLASH_COMMANDS: readonly SlashCommand[] = [
  { name: "init", invocation: "/init", label: "Initialize workspace" },
  { name: "plan", invocation: "/plan", label: "Plan mode" },
  { name: "claude-code", invocation: "/claude-code", label: "Delegate to Claude Code" },
];

export const INIT_PROMPT = [
  "Scan this workspace and produce TAVRO.md at the workspace root with:",
  "",
  "- One-paragraph project description.",
  "- Build / test / dev commands.",
  "- Architecture overview (subsystems, data flow, key dirs).",
  "- Conventions worth knowing (naming, patterns, gotchas).",
  "- Paths to entry points.",
  "",
  "Use grep/glob/list_directory/read_file to explore. Cap TAVRO.md under 200 lines. Use write_file to create it (will go through normal approval).",
].join("\n");

export function orchestratorPrompt(request: string): string {
  return [
    "The user wants to drive a Claude Code agent through you. Their request:",
    "",
    "<request>",
    request,
    "</request>",
    "",
    "You are the orchestrator, not the implementer. Do not write the code yourself.",
    "1. Call read_agent_output to see whether a Claude Code agent is already active in this session.",
    '2. If none is active: turn the request into one clear, complete, self-contained prompt (state the concrete goal, relevant constraints, and what "done" looks like) and call spawn_coding_agent with it.',
    "3. If one is active: read its latest output, then craft a precise follow-up and call send_to_agent.",
    "Sharpen vague requests into precise engineering instructions; keep each agent prompt focused on one coherent unit of work.",
  ].join("\n");
}

export const commandMarker = (name: string) => `<tavro-command name="${name}" />`;

export interface ParsedCommand {
  sign: "/" | "#";
  name: string;
  arg: string;
}

/** A line starting with "/" or "#": the word after the sign and the other words joined by one blank. */
export function parseCommandLine(text: string): ParsedCommand | null {
  const sign = text[0];
  if (sign !== "/" && sign !== "#") return null;
  const words = text.slice(1).trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return null;
  return { sign, name: words[0]!, arg: words.slice(1).join(" ") };
}

const isKnown = (name: string): name is SlashCommandName => SLASH_COMMANDS.some((c) => c.name === name);

export type CommandOutcome =
  /** Shown as a toast ("Plan mode on", "Plan mode off", "Usage: /claude-code <request>"); nothing is sent. */
  | { kind: "message"; message: "planOn" | "planOff" | "claudeCodeUsage" }
  /** Sent; `marker` names the command that produced the text. */
  | { kind: "send"; text: string; marker: SlashCommandName | null };

export interface PlanModeControl {
  active(): boolean;
  toggle(): void;
  disable(): void;
}

/** What the trimmed typed text and the picked commands turn into on submit. */
export function runCommandLine(value: string, pickedCommands: readonly SlashCommandName[], plan: PlanModeControl): CommandOutcome {
  let text = value.trim();
  if (pickedCommands.length > 0 && !text.startsWith("/") && !text.startsWith("#")) {
    text = `#${pickedCommands[0]} ${text}`.trim();
  }
  const parsed = parseCommandLine(text);
  if (!parsed || !isKnown(parsed.name)) return { kind: "send", text, marker: null };
  switch (parsed.name) {
    case "plan": {
      const arg = parsed.arg.toLowerCase();
      if (arg === "off" || arg === "exit") plan.disable();
      else plan.toggle();
      return { kind: "message", message: plan.active() ? "planOn" : "planOff" };
    }
    case "init":
      return { kind: "send", text: INIT_PROMPT, marker: "init" };
    case "claude-code":
      if (!parsed.arg) return { kind: "message", message: "claudeCodeUsage" };
      return { kind: "send", text: orchestratorPrompt(parsed.arg), marker: "claude-code" };
  }
}
