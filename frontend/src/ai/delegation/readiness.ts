// When a delegated agent takes its task: its terminal says so. With shell integration the shell
// marks the agent's command line (OSC 133 C, which the native side also turns into the agent's
// "started" signal), and the agent, once it reads its own keys, asks for bracketed paste. Text
// sent before that goes to the terminal's line editing and is lost. Without shell integration
// nothing marks the command, so the old signs stand in: a program runs in front of the shell and
// its screen has settled.
import type { TerminalReport } from "../../terminal/reports";

export type AgentReadyOutcome = "ready" | "gone" | "timeout";

/** One agent pane as the wait sees it. */
export interface AgentPane {
  /** Reports in the pane's output from now on; answers the unsubscribe. */
  onReport(listener: (report: TerminalReport) => void): () => void;
  /** The terminal reported the agent started (its "started" signal). */
  agentStarted(): boolean;
  /** The pane, its shell and its delegation are still there. */
  alive(): boolean;
  /** The pane's screen as text. */
  screenText(): string | null;
  /** Whether a program runs in front of the shell (the fallback without integration). */
  hasForegroundProcess(): Promise<boolean>;
}

export interface AgentReadyOptions {
  /** The shell marks its prompts and commands. */
  integrated: boolean;
  timeoutMs: number;
  pollMs?: number;
  /** Without integration: how long the screen must stay unchanged. */
  quietMs?: number;
}

// The agent's first-run question whether to trust the folder: never answered on the user's
// behalf (a paste and Enter there would pick an answer). It takes keys like the prompt does.
// While it shows, the wait is the user's: the limit starts again once it is answered, up to a
// bound, in case the question stays on the screen after its answer.
const TRUST_QUESTION = /trust (the files in )?this folder/i;
export const TRUST_WAIT_MAX_MS = 5 * 60_000;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Waits until the agent started in the pane reads its input. Call it before typing the agent's
 * command line, so that no report of that command is missed.
 */
export async function waitForAgentInput(pane: AgentPane, options: AgentReadyOptions): Promise<AgentReadyOutcome> {
  const pollMs = options.pollMs ?? 120;
  const quietMs = options.quietMs ?? 450;
  let commandStarted = false;
  let pasteOn = false;
  let ended = false;
  const stop = pane.onReport((report) => {
    switch (report.kind) {
      case "command":
        commandStarted = true;
        pasteOn = false;
        break;
      case "paste-mode":
        if (commandStarted) pasteOn = report.on;
        break;
      case "prompt":
      case "command-end":
        // The shell is back: the agent's command ended before it took anything.
        if (commandStarted) ended = true;
        break;
    }
  });
  const started = Date.now();
  let deadline = started + options.timeoutMs;
  let screen: string | null = null;
  let quietSince = 0;
  try {
    while (Date.now() < deadline) {
      await sleep(pollMs);
      if (!pane.alive() || ended) return "gone";
      const now = pane.screenText() ?? "";
      if (TRUST_QUESTION.test(now)) {
        deadline = Math.min(Date.now() + options.timeoutMs, started + TRUST_WAIT_MAX_MS);
        continue;
      }
      if (options.integrated) {
        if (commandStarted && pasteOn && pane.agentStarted()) return "ready";
        continue;
      }
      if (!(await pane.hasForegroundProcess())) {
        screen = null;
        continue;
      }
      if (now !== screen) {
        screen = now;
        quietSince = Date.now();
      } else if (Date.now() - quietSince >= quietMs) {
        return "ready";
      }
    }
    return "timeout";
  } finally {
    stop();
  }
}
