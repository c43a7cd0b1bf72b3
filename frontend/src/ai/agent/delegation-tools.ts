// The agent's delegation tools: read-only subagents, and a Claude Code agent in a terminal tab
// that it starts, instructs and reads.
import { tool } from "ai";
import { z } from "zod";
import { errorText } from "../../lib/utils";
import { useChatStore } from "../chat-store";
import type { ApiKeyMap } from "../../models/catalog";
import { useAgentRuns } from "./agent-runs";
import type { AgentToolContext } from "./context";
import { runSubagent, SUBAGENT_PROFILES, SUBAGENT_TYPES } from "./subagents";
import { folderTrust } from "../../lib/folder-trust";

export const NOT_TRUSTED = "the user did not trust this folder, so no Claude Code agent was started in it";

/** The pause between typing an instruction and pressing Enter, so the paste lands first. */
export const SEND_SUBMIT_DELAY_MS = 90;
export const AGENT_OUTPUT_DEFAULT_LINES = 120;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

const RUN_SUBAGENT_DESCRIPTION = [
  "Spawn an isolated subagent with its own restricted toolset and a fresh message history. Use when you need to delegate a self-contained read-only investigation (large search, code review, security audit) without polluting your own context. The subagent returns a single text summary; pick a 'type' that matches its job.",
  "",
  "Types:",
  ...SUBAGENT_PROFILES.map((p) => `- ${p.id}: ${p.description}`),
  "",
  "Auto-executes (no approval) — subagents are read-only by design.",
].join("\n");

/** Shows a subagent's progress as the dock's step label while its session is on screen. */
function showStep(sessionId: string | null, label: string): void {
  const store = useChatStore.getState();
  if (sessionId && store.activeSessionId === sessionId) store.patchAgentMeta({ step: label });
}

/** `send_to_agent`'s text: line breaks with the blanks around them become one blank. */
export function oneLineInstruction(instruction: string): { text: string } | { error: string } {
  const text = instruction.replace(/\s*(?:\r\n|\r|\n)\s*/g, " ").trim();
  if (text === "") return { error: "empty instruction" };
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 32 || c === 127) return { error: "instruction contains control characters" };
  }
  return { text };
}

export function createDelegationTools(ctx: AgentToolContext) {
  const runOfSession = () => {
    const sessionId = ctx.getSessionId();
    return sessionId ? useAgentRuns.getState().getBySessionId(sessionId) : undefined;
  };

  return {
    run_subagent: tool({
      description: RUN_SUBAGENT_DESCRIPTION,
      inputSchema: z.object({
        type: z.enum(SUBAGENT_TYPES),
        prompt: z.string().describe("Self-contained instruction. The subagent has no memory of prior conversation — include all relevant context."),
        description: z.string().optional().describe("Short label shown in the chat UI for the spawn card."),
      }),
      execute: async ({ type, prompt, description }, { abortSignal }) => {
        const { apiKeys, selectedModelId } = useChatStore.getState();
        const sessionId = ctx.getSessionId() || null;
        try {
          const result = await runSubagent(type, prompt, apiKeys as ApiKeyMap, selectedModelId, ctx, (label) => showStep(sessionId, label), abortSignal);
          return { type, description, ...result };
        } catch (error) {
          return { error: errorText(error), type };
        }
      },
    }),

    spawn_coding_agent: tool({
      description:
        "Spawn a Claude Code agent in a new terminal tab and give it the prompt. Use this when the user (via /claude-code) wants work delegated and no agent is active yet in this session. Craft a complete, self-contained prompt first; the user approves it before the agent starts. Do not call this if an agent is already active — use send_to_agent instead.",
      inputSchema: z.object({
        prompt: z.string().min(1).describe("The full, self-contained task prompt for the Claude Code agent."),
      }),
      needsApproval: true,
      execute: async ({ prompt }) => {
        if (!ctx.getSessionId()) return { error: "no active chat session" };
        if (runOfSession()) return { error: "a Claude Code agent is already active in this session; use send_to_agent to give it more work" };
        // The agent would run what the folder's own settings name: the user says so first.
        if ((await folderTrust(ctx.getCwd(), "delegation")) === "untrusted") return { error: NOT_TRUSTED };
        const spawned = ctx.spawnAgent(prompt);
        if (!spawned) return { error: "could not spawn the agent" };
        return { ok: true, tab_id: spawned.tabId, message: "Claude Code agent spawned. It will start working shortly." };
      },
    }),

    send_to_agent: tool({
      description:
        "Send a follow-up instruction to the active Claude Code agent in this session. Use after reviewing its output to request fixes or the next unit of work. The instruction is typed into the agent's prompt and submitted once the user approves. Read its latest output first so the follow-up is informed.",
      inputSchema: z.object({
        instruction: z.string().min(1).describe("One clear, self-contained instruction for the agent. No control characters."),
      }),
      needsApproval: true,
      execute: async ({ instruction }) => {
        const run = runOfSession();
        if (!run) return { error: "no Claude Code agent is active in this session; spawn one with spawn_coding_agent" };
        const line = oneLineInstruction(instruction);
        if ("error" in line) return line;
        const runs = useAgentRuns.getState();
        const leafId = String(run.leafId);
        if (!ctx.pasteToAgent?.(leafId, line.text)) {
          runs.remove(run.leafId);
          return { error: "agent terminal is no longer available (closed?)" };
        }
        await sleep(SEND_SUBMIT_DELAY_MS);
        if (!ctx.pressEnterInAgent?.(leafId)) {
          runs.remove(run.leafId);
          return { error: "agent terminal is no longer available (closed?)" };
        }
        runs.bumpRound(run.leafId);
        return { ok: true, sent: line.text, round: useAgentRuns.getState().get(run.leafId)?.rounds ?? run.rounds + 1 };
      },
    }),

    read_agent_output: tool({
      description:
        "Inspect the Claude Code agent in this session: whether one is active, its status, and the tail of its terminal output. Call this first when handling a /claude-code request so you know whether to spawn a new agent or follow up with the existing one, and to see what it has done and reported.",
      inputSchema: z.object({
        lines: z.number().int().min(1).max(400).optional().describe("Trailing lines of the agent terminal to return. Default 120."),
      }),
      execute: async ({ lines }) => {
        const tail = (leafId: number) => {
          const text = ctx.readAgentOutput(String(leafId)) ?? "";
          return text === "" ? "" : text.split("\n").slice(-(lines ?? AGENT_OUTPUT_DEFAULT_LINES)).join("\n");
        };
        const run = runOfSession();
        if (!run) {
          // The session's last agent may have exited (or never come up): said as it is.
          const sessionId = ctx.getSessionId();
          const last = sessionId ? useAgentRuns.getState().sessionRuns(sessionId).at(-1) : undefined;
          return last ? { active: false, status: last.status, output: tail(last.leafId) } : { active: false };
        }
        return { active: true, phase: run.phase, status: run.status, rounds: run.rounds, max_rounds: run.maxRounds, output: tail(run.leafId) };
      },
    }),
  };
}
