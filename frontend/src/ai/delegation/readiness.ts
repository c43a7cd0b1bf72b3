// When a delegated agent takes its task: its terminal says so. With shell integration the shell
// marks the agent's command line (OSC 133 C, which the native side also turns into the agent's
// "started" signal), and the agent, once it reads its own keys, asks for bracketed paste. Text
// sent before that goes to the terminal's line editing and is lost. Without shell integration
// nothing marks the command, so the old signs stand in: a program runs in front of the shell and
// its screen has settled. Either way its input box must be on the screen: the agent turns
// bracketed paste on before it draws anything, and what it draws first may be a question (whether
// to trust the folder, whether to use a key) that a paste and an Enter would answer.
import type { TerminalReport } from "../../terminal/reports";

/** Ready for its task; its pane gone; the agent's command ended (it exited); not up in time. */
export type AgentReadyOutcome = "ready" | "gone" | "exited" | "timeout";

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
  /** The agent shows a question for the user (true), or no longer (false). */
  onQuestion?: (asking: boolean) => void;
}

// The agent's questions: whether to trust the folder (its first run in a folder; "No, exit" is
// the answer an Enter picks), and its other menus, which end in "Enter to confirm". Never
// answered on the user's behalf: a paste and an Enter there would pick an answer. While one
// shows, the wait is the user's: the limit starts again once it is answered, up to a bound, in
// case the question stays on the screen after its answer.
const QUESTION = /trust (the files in )?this folder|enter to confirm/i;
export const TRUST_WAIT_MAX_MS = 5 * 60_000;

// The agent's input box: a line starting with its prompt sign right below the box's top rule
// (inside the box's side on older versions), or the hint line under it.
const INPUT_BOX = /^\s*[╭┌]?[─━]{8,}.*\n\s*[│┃]?\s*[❯>]/m;
const INPUT_HINT = /\? for shortcuts/;

/** Whether the screen shows the agent's input box and no question for the user. */
export function showsAgentInput(screen: string): boolean {
  return !QUESTION.test(screen) && (INPUT_BOX.test(screen) || INPUT_HINT.test(screen));
}

/** Whether the screen shows one of the agent's questions. */
export function showsAgentQuestion(screen: string): boolean {
  return QUESTION.test(screen);
}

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
  let asking = false;
  const ask = (now: boolean) => {
    if (now === asking) return;
    asking = now;
    options.onQuestion?.(now);
  };
  try {
    while (Date.now() < deadline) {
      await sleep(pollMs);
      if (!pane.alive()) return "gone";
      if (ended) return "exited";
      const now = pane.screenText() ?? "";
      if (showsAgentQuestion(now)) {
        ask(true);
        deadline = Math.min(Date.now() + options.timeoutMs, started + TRUST_WAIT_MAX_MS);
        continue;
      }
      ask(false);
      if (!showsAgentInput(now)) {
        screen = null;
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
    ask(false);
    stop();
  }
}
