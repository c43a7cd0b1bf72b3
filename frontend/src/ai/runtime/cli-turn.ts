// One chat turn of the `claude` agent: the native chat events of `claude_chat_send` become the
// chunks of a UI message stream. A turn ends once, at the first of done, error, stop or a
// rejection; whatever arrives after that is ignored.
import { createUIMessageStream, type UIMessage, type UIMessageChunk } from "ai";
import { Channel } from "../../ipc";
import { type ClaudeChatEvent, native } from "../../lib/native";
import { prefsStore, recordAiUsage } from "../../lib/prefs";
import { activeAgent } from "../agents-store";
import { useChatStore } from "../chat-store";
import { folderTrust } from "../../lib/folder-trust";
import { resumeIdOf, setResumeId } from "../sessions";
import { claudeCliModelRow } from "./models";
import { newTurnId } from "./page-start";

/** A chat event of a turn, as the native side sends it. */
export type CliEvent = ClaudeChatEvent;

/** Assistant messages written by this path carry this metadata. */
export const CLI_MESSAGE_METADATA = { agent: "claude" } as const;

export const TURN_UNFINISHED = "Claude Code stopped without finishing its reply.";

export function isCliMessage(message: UIMessage | undefined): boolean {
  return (message?.metadata as { agent?: unknown } | undefined)?.agent === CLI_MESSAGE_METADATA.agent;
}

/** The prompt of a send: the text parts of the last user message, joined and trimmed. */
export function promptOf(messages: readonly UIMessage[]): string {
  const last = [...messages].reverse().find((m) => m.role === "user");
  if (!last) return "";
  return last.parts
    .flatMap((p) => (p.type === "text" ? [p.text] : []))
    .join("\n")
    .trim();
}

/** The persona and the user's own instructions, or null when neither says anything. */
export function appendedSystemText(): string | null {
  const persona = activeAgent();
  const pieces: string[] = [];
  if (persona && persona.instructions.trim()) {
    pieces.push(`You are acting as "${persona.name.trim()}". ${persona.instructions.trim()}`);
  }
  const custom = prefsStore.getState().customInstructions.trim();
  if (custom) pieces.push(custom);
  return pieces.length ? pieces.join("\n\n") : null;
}

/** The active terminal's text for the agent's terminal tool, or null. */
export function terminalSnapshot(): string | null {
  if (!prefsStore.getState().aiTerminalTool) return null;
  const live = useChatStore.getState().live;
  if (live.isActiveTerminalPrivate()) return null;
  const text = live.getTerminalContext();
  return text && text.trim() ? text : null;
}

export function retryNotice(attempt: number, maxRetries: number | null): string {
  return maxRetries ? `Retrying (attempt ${attempt} of ${maxRetries})…` : `Retrying (attempt ${attempt})…`;
}

// ---- approvals waiting in running turns ----------------------------------------------------

const waitingApprovals = new Map<string, { turnId: string; sessionId: string }>();

/** Takes a permission request of a running turn, or undefined when none has this id. */
export function takeCliApproval(approvalId: string): { turnId: string; sessionId: string } | undefined {
  const found = waitingApprovals.get(approvalId);
  waitingApprovals.delete(approvalId);
  return found;
}

/** Answers the agent's permission request; a turn that already ended has nothing to answer. */
export function answerCliApproval(turnId: string, approvalId: string, allow: boolean): void {
  native.claudeChatPermission({ id: turnId, requestId: approvalId, allow }).catch((error: unknown) =>
    console.warn("[ai] answering the permission request failed:", error),
  );
}

// ---- the turn ------------------------------------------------------------------------------

const messageOf = (error: unknown) =>
  error instanceof Error ? error.message : typeof error === "string" ? error : String(error);

const NO_CONVERSATION = /no conversation found/i;

type Ending = { kind: "done" } | { kind: "error"; message: string } | { kind: "stopped" };

export function cliTurnStream(sessionId: string, messages: readonly UIMessage[], abortSignal: AbortSignal | undefined): ReadableStream<UIMessageChunk> {
  const prompt = promptOf(messages);
  return createUIMessageStream({
    onError: messageOf,
    execute: async ({ writer }) => {
      if (!prompt) return;
      let textCount = 0;
      let toolCount = 0;
      let openText: string | null = null;
      let wroteAny = false;
      const toolIds: string[] = [];

      const emit = (chunk: UIMessageChunk) => {
        if (!wroteAny) writer.write({ type: "message-metadata", messageMetadata: CLI_MESSAGE_METADATA });
        wroteAny = true;
        writer.write(chunk);
      };
      const closeText = () => {
        if (openText !== null) emit({ type: "text-end", id: openText });
        openText = null;
      };
      const isActive = () => useChatStore.getState().activeSessionId === sessionId;

      const runAttempt = (resume: string | null): Promise<Ending> =>
        new Promise<Ending>((resolve) => {
          const id = newTurnId(sessionId);
          const myApprovals: string[] = [];
          let ended = false;
          const end = (ending: Ending) => {
            if (ended) return;
            ended = true;
            channel.close();
            abortSignal?.removeEventListener("abort", onAbort);
            for (const approval of myApprovals) waitingApprovals.delete(approval);
            resolve(ending);
          };
          const onAbort = () => {
            if (ended) return;
            native.claudeChatCancel({ id }).catch(() => {});
            end({ kind: "stopped" });
          };
          const newToolId = (prefix: string) => `${prefix}:tool${toolCount++}`;
          const remember = (toolCallId: string) => {
            if (!toolIds.includes(toolCallId)) toolIds.push(toolCallId);
          };

          const onEvent = (event: CliEvent) => {
            if (ended) return;
            switch (event.kind) {
              case "started":
                if (event.session_id) setResumeId(sessionId, event.session_id);
                if (event.model) useChatStore.getState().setClaudeResolvedModel(prefsStore.getState().claudeCliModel, event.model);
                break;
              case "delta":
                if (openText === null) {
                  openText = `${id}:t${textCount++}`;
                  emit({ type: "text-start", id: openText });
                }
                emit({ type: "text-delta", id: openText, delta: event.text });
                break;
              case "toolUse": {
                closeText();
                const toolCallId = event.id || newToolId(id);
                remember(toolCallId);
                emit({ type: "tool-input-available", toolCallId, toolName: event.name || "tool", input: event.input ?? null, dynamic: true });
                break;
              }
              case "toolResult": {
                closeText();
                const toolCallId = toolIds.includes(event.tool_use_id) ? event.tool_use_id : toolIds.at(-1);
                if (toolCallId === undefined) break;
                emit({ type: "tool-output-available", toolCallId, output: event.output, dynamic: true });
                break;
              }
              case "permission": {
                closeText();
                let toolCallId = event.toolUseId && toolIds.includes(event.toolUseId) ? event.toolUseId : toolIds.at(-1);
                if (toolCallId === undefined) {
                  toolCallId = event.toolUseId || newToolId(id);
                  remember(toolCallId);
                  emit({ type: "tool-input-available", toolCallId, toolName: event.toolName || "tool", input: event.input ?? null, dynamic: true });
                }
                waitingApprovals.set(event.requestId, { turnId: id, sessionId });
                myApprovals.push(event.requestId);
                emit({ type: "tool-approval-request", approvalId: event.requestId, toolCallId });
                break;
              }
              case "retry":
                if (isActive()) useChatStore.getState().patchAgentMeta({ step: retryNotice(event.attempt, event.maxRetries) });
                break;
              case "done":
                if (event.session_id) setResumeId(sessionId, event.session_id);
                if (event.usage) recordAiUsage(event.usage).catch(() => {});
                end({ kind: "done" });
                break;
              case "error":
                end({ kind: "error", message: event.message });
                break;
            }
          };
          const channel = new Channel<CliEvent>(onEvent);

          if (abortSignal?.aborted) {
            channel.close();
            resolve({ kind: "stopped" });
            return;
          }
          abortSignal?.addEventListener("abort", onAbort);
          const cwd = useChatStore.getState().live.getCwd();
          void (async () => {
            // An unauthorized folder would fail the turn at once.
            if (cwd) await native.workspaceAuthorize({ path: cwd }).catch(() => {});
            // The first turn in a folder that names programs asks whether they may run; the
            // native side holds them back until the answer is yes.
            if (cwd) await folderTrust(cwd, "chat");
            if (ended) return;
            try {
              await native.claudeChatSend({
                id,
                prompt,
                cwd,
                resume,
                model: claudeCliModelRow(prefsStore.getState().claudeCliModel).cliArg,
                appendSystem: resume ? null : appendedSystemText(),
                terminalSnapshot: terminalSnapshot(),
                onEvent: channel,
              });
              // Events sent before the answer may still be on their way.
              await new Promise((r) => setTimeout(r, 0));
              end({ kind: "error", message: TURN_UNFINISHED });
            } catch (error) {
              end({ kind: "error", message: messageOf(error) });
            }
          })();
        });

      const resume = resumeIdOf(sessionId);
      let ending = await runAttempt(resume);
      if (ending.kind === "error" && resume && !wroteAny && NO_CONVERSATION.test(ending.message)) {
        // The agent no longer knows that session: start a new one.
        setResumeId(sessionId, null);
        ending = await runAttempt(null);
      }
      if (ending.kind === "error") throw new Error(ending.message);
      if (ending.kind === "done" && !wroteAny && prompt.startsWith("/")) {
        const name = prompt.split(/\s/, 1)[0];
        emit({ type: "text-start", id: "slash-note" });
        emit({ type: "text-delta", id: "slash-note", delta: `${name} finished without output.` });
        emit({ type: "text-end", id: "slash-note" });
      }
      closeText();
    },
  });
}

/** Forgets the waiting approvals (tests start each case from nothing). */
export function resetCliTurns(): void {
  waitingApprovals.clear();
}
