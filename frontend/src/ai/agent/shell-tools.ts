// The agent's shell tools: a persistent shell per chat session, background jobs, a suggested
// command for the user to insert, and the active terminal's tail.
import { tool } from "ai";
import { z } from "zod";
import { native } from "../../lib/native";
import { errorText } from "../../lib/utils";
import { currentWorkspaceEnvKey } from "../../lib/workspace-store";
import type { AgentToolContext } from "./context";
import { checkCommand } from "./guards";

// One shell per chat session and workspace, for the page's life; the promise is kept so that
// calls made together share one session.
const agentShells = new Map<string, Promise<number>>();

/** Forgets the agent shells (tests start each case from nothing). */
export function resetAgentShells(): void {
  agentShells.clear();
}

function agentShell(sessionId: string, cwd: string | null): Promise<number> {
  const key = `${sessionId}:${currentWorkspaceEnvKey()}`;
  let shell = agentShells.get(key);
  if (!shell) {
    shell = native.shellSessionOpen({ cwd });
    agentShells.set(key, shell);
    // A session that never opened is not kept: the next call tries again.
    shell.catch(() => {
      if (agentShells.get(key) === shell) agentShells.delete(key);
    });
  }
  return shell;
}

export const TERMINAL_OUTPUT_DEFAULT_LINES = 80;
export const TERMINAL_OUTPUT_MAX_CHARS = 24_000;

const PRIVATE_TERMINAL =
  "active terminal is in Privacy mode; its buffer is withheld. Ask the user to switch to a regular tab if they want you to see it.";

/** The last `lines` lines of the active terminal, as `get_terminal_output` answers. */
export function terminalOutput(ctx: AgentToolContext, lines: number | undefined) {
  if (ctx.isTerminalPrivate()) return { error: PRIVATE_TERMINAL };
  const text = ctx.getTerminalContext();
  if (!text) return { output: "", note: "no active terminal" };
  const n = lines ?? TERMINAL_OUTPUT_DEFAULT_LINES;
  const all = text.split("\n");
  let output = all.slice(-n).join("\n");
  if (output.length > TERMINAL_OUTPUT_MAX_CHARS) output = `…[truncated]…\n${output.slice(-TERMINAL_OUTPUT_MAX_CHARS)}`;
  return { output, lines_returned: Math.min(all.length, n) };
}

/** What `run` answers, or its failure as an error the model reads. */
async function orError<T>(run: () => Promise<T>): Promise<T | { error: string }> {
  try {
    return await run();
  } catch (error) {
    return { error: errorText(error) };
  }
}

export function createShellTools(ctx: AgentToolContext) {
  return {
    bash_run: tool({
      description:
        "Run a foreground shell command in this session's persistent agent shell. cwd persists across calls (so `cd foo` then `bash_run pwd` works). Use for short-lived commands (lint, test, search, build). For long-running or daemon processes (dev servers, watch tasks), use `bash_background`. NEVER invoke interactive tools (vim, less, top) — they will hang. Asks for user approval.",
      inputSchema: z.object({
        command: z.string(),
        timeout_secs: z.number().int().min(1).max(300).optional(),
      }),
      // A command the guard refuses is answered at once, never shown for approval first.
      needsApproval: ({ command }) => checkCommand(command).ok,
      execute: async ({ command, timeout_secs }) => {
        const guard = checkCommand(command);
        if (!guard.ok) return { error: guard.reason };
        const sessionId = ctx.getSessionId();
        if (!sessionId) return { error: "no active chat session" };
        return orError(async () => {
          const cwd = ctx.getCwd();
          const id = await agentShell(sessionId, cwd);
          const result = await native.shellSessionRun({ id, command, cwd, timeoutSecs: timeout_secs ?? null });
          return {
            command,
            stdout: result.stdout,
            stderr: result.stderr,
            exit_code: result.exit_code,
            timed_out: result.timed_out,
            truncated: result.truncated,
            cwd_after: result.cwd_after,
          };
        });
      },
    }),

    bash_background: tool({
      description:
        "Spawn a long-running background process (e.g. `pnpm dev`, `cargo watch`, log tailers). Returns a handle; use `bash_logs` to read its output and `bash_kill` to stop it. Output is captured into a 4MB ring buffer. Asks for user approval.",
      inputSchema: z.object({
        command: z.string(),
        cwd: z.string().nullable().optional(),
      }),
      needsApproval: ({ command }) => checkCommand(command).ok,
      execute: async ({ command, cwd }) => {
        const guard = checkCommand(command);
        if (!guard.ok) return { error: guard.reason };
        const dir = cwd ?? ctx.getCwd();
        return orError(async () => ({ handle: await native.shellBgSpawn({ command, cwd: dir }), command, cwd: dir, ok: true }));
      },
    }),

    bash_logs: tool({
      description:
        "Read accumulated logs from a `bash_background` process. Pass `since_offset` from the previous response's `next_offset` to tail incrementally. `dropped` reports bytes evicted by the ring buffer.",
      inputSchema: z.object({
        handle: z.number().int(),
        since_offset: z.number().int().optional(),
      }),
      execute: async ({ handle, since_offset }) => {
        return orError(() => native.shellBgLogs({ handle, sinceOffset: since_offset ?? null }));
      },
    }),

    bash_list: tool({
      description:
        "List all background processes spawned by `bash_background` in this app — running and exited. **Always call this BEFORE spawning a new long-running process** (especially dev servers like `pnpm dev`, `next dev`, `vite`) to avoid duplicates. If a matching process is already running, reuse it (call `open_preview` again instead of respawning). Auto-executes.",
      inputSchema: z.object({}),
      execute: async () => {
        return orError(async () => ({ processes: await native.shellBgList() }));
      },
    }),

    bash_kill: tool({
      description: "Terminate a `bash_background` process by handle. Idempotent — kills nothing if the handle is unknown or already exited.",
      inputSchema: z.object({ handle: z.number().int() }),
      execute: async ({ handle }) => {
        return orError(async () => {
          await native.shellBgKill({ handle });
          return { handle, ok: true };
        });
      },
    }),

    suggest_command: tool({
      description:
        "Propose a single shell command. Renders a card in chat with an 'Insert' button — the command is NOT written to any terminal automatically; only the user's click inserts it at the prompt without executing. Use this when the answer IS a command.",
      inputSchema: z.object({
        command: z.string().describe("The shell command. Single line, no trailing newline."),
        explanation: z.string().optional().describe("Optional one-line note shown beside the command."),
      }),
      execute: async ({ command, explanation }) => {
        const guard = checkCommand(command);
        if (!guard.ok) return { error: guard.reason };
        return { command, explanation };
      },
    }),

    get_terminal_output: tool({
      description:
        "Return the tail of the active terminal's scrollback. Use this when the user references 'this error', 'the last command', or you need to interpret recent terminal output. Default is 80 lines; raise it only when you genuinely need more. Returns an empty string if there is no active terminal; refuses if the terminal is in Privacy mode.",
      inputSchema: z.object({
        lines: z.number().int().min(1).max(2000).optional().describe("Number of trailing lines to return. Default 80."),
      }),
      execute: async ({ lines }) => terminalOutput(ctx, lines),
    }),
  };
}
