// The native agent commands as the runtime's tests see them, on the shared fake native side:
// `claude_chat_send` plays a script of chat events on the turn's channel, then answers.
import type { UIMessage, UIMessageChunk } from "ai";
import { prefsStore } from "../../lib/prefs";
import { PREF_DEFAULTS } from "../../lib/prefs/schema";
import { sharedNative } from "../../lib/testing/fake-native";
import { initialAgentMeta, useChatStore } from "../chat-store";
import { NULL_LIVE_BRIDGE } from "../live-bridge";
import { type CliEvent, resetCliTurns } from "../runtime/cli-turn";
import { resetSessionCaches } from "../sessions";

export const TEST_SESSION = "s-1";

/** A window whose dock has one hydrated session, the agent available, no keys, default prefs. */
export function freshDock(): void {
  sharedNative.reset();
  resetSessionCaches();
  resetCliTurns();
  prefsStore.setState({ ...PREF_DEFAULTS });
  useChatStore.setState({
    sessionsHydrated: true,
    sessions: [{ id: TEST_SESSION, title: "New chat", createdAt: 1, updatedAt: 1 }],
    activeSessionId: TEST_SESSION,
    claudeCodeAvailable: true,
    apiKeys: {},
    customEndpointKeys: {},
    selectedModelId: "claude-sonnet-4-6",
    claudeResolvedModel: null,
    approvalResponder: null,
    mini: { open: false },
    agentMeta: initialAgentMeta(),
    live: { ...NULL_LIVE_BRIDGE, getCwd: () => "/w" },
  });
}

/** A scripted turn: the events, then how the command answers. */
export interface TurnScript {
  events: CliEvent[];
  /** The command's answer: resolve (null), reject with a text, or wait for `release`. */
  end?: "resolve" | { reject: string } | "hold";
}

export interface AgentStandIn {
  sends: Array<Record<string, unknown>>;
  /** Plays more events on the running turn's channel (a held turn). */
  play(events: CliEvent[]): void;
  /** Ends a held turn: resolve, or reject with a text. */
  release(outcome?: "resolve" | { reject: string }): void;
}

export function agentStandIn(scripts: TurnScript[]): AgentStandIn {
  const sends: Array<Record<string, unknown>> = [];
  let channel: unknown = null;
  let finish: ((outcome: "resolve" | { reject: string }) => void) | null = null;
  sharedNative.commands.set("workspace_authorize", (args) => args.path);
  sharedNative.commands.set("claude_chat_cancel", () => null);
  sharedNative.commands.set("claude_chat_permission", () => null);
  sharedNative.commands.set("claude_chat_send", (args) => {
    sends.push(args);
    channel = args.onEvent;
    const script = scripts[sends.length - 1];
    if (!script) return Promise.reject("no turn scripted for this send");
    for (const event of script.events) sharedNative.send(channel, event);
    const end = script.end ?? "resolve";
    const answer = (outcome: "resolve" | { reject: string }) => (outcome === "resolve" ? null : Promise.reject(outcome.reject));
    if (end !== "hold") return answer(end);
    return new Promise((resolve, reject) => {
      finish = (outcome) => (outcome === "resolve" ? resolve(null) : reject(outcome.reject));
    });
  });
  return {
    sends,
    play: (events) => {
      for (const event of events) sharedNative.send(channel, event);
    },
    release: (outcome = "resolve") => finish?.(outcome),
  };
}

export const userMessage = (text: string, id = "u1"): UIMessage => ({ id, role: "user", parts: [{ type: "text", text }] });

export async function readChunks(stream: ReadableStream<UIMessageChunk>): Promise<UIMessageChunk[]> {
  const chunks: UIMessageChunk[] = [];
  const reader = stream.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return chunks;
    chunks.push(value);
  }
}

/** A chunk as one short line; turn ids lose their session and time ("s-1:123:t0" → "t0"). */
export function chunkLine(chunk: UIMessageChunk): string {
  const id = (s: string) => s.replace(/^s-[^:]*:\d+:/, "");
  switch (chunk.type) {
    case "text-start":
    case "text-end":
      return `${chunk.type} ${id(chunk.id)}`;
    case "text-delta":
      return `delta ${id(chunk.id)} ${chunk.delta}`;
    case "tool-input-available":
      return `tool ${id(chunk.toolCallId)} ${chunk.toolName} ${JSON.stringify(chunk.input)}${chunk.dynamic ? "" : " static"}`;
    case "tool-output-available":
      return `output ${id(chunk.toolCallId)} ${String(chunk.output)}${chunk.dynamic ? "" : " static"}`;
    case "tool-approval-request":
      return `approval ${chunk.approvalId} ${id(chunk.toolCallId)}`;
    case "error":
      return `error ${chunk.errorText}`;
    case "message-metadata":
      return "meta";
    default:
      return chunk.type;
  }
}
