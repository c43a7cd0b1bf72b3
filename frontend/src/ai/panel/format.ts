// Numbers the dock's header and running bar show: token counts, costs, the context gauge and the
// time a request has been running.
import type { UIMessage } from "ai";

/** A token count: as is below 1000, "1.2k" below 10000, "12k" below a million, then "1.25M". */
export function compactTokens(n: number): string {
  if (n < 1000) return String(Math.round(n));
  if (n < 10_000) return `${(n / 1000).toFixed(1)}k`;
  if (n < 1_000_000) return `${Math.round(n / 1000)}k`;
  return `${(n / 1_000_000).toFixed(2)}M`;
}

/** A cost in dollars, with more decimals the smaller it is, so that small sums do not read "$0.00". */
export function formatCost(usd: number): string {
  const decimals = usd < 0.01 ? 4 : usd < 1 ? 3 : 2;
  return `$${usd.toFixed(decimals)}`;
}

/** A share as a percentage with at most one decimal: "65%", "87.5%". */
export function percentText(ratio: number): string {
  return `${Math.round(ratio * 1000) / 10}%`;
}

/** Time since a request started: "42s" under a minute, else "3m 5s". */
export function elapsedText(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  if (seconds < 60) return `${seconds}s`;
  return `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
}

const jsonLength = (value: unknown): number => {
  if (value === undefined) return 0;
  try {
    return JSON.stringify(value)?.length ?? 0;
  } catch {
    return 0;
  }
};

/**
 * The context a chat fills, in tokens: the count of the last request when the agent reported one,
 * else about a token per four characters of its texts, reasoning and tool inputs and outputs.
 */
export function contextSize(messages: readonly UIMessage[], lastInputTokens: number): { tokens: number; estimated: boolean } {
  if (lastInputTokens > 0) return { tokens: lastInputTokens, estimated: false };
  let chars = 0;
  for (const message of messages) {
    for (const part of message.parts) {
      if (part.type === "text" || part.type === "reasoning") chars += part.text.length;
      else if (part.type === "dynamic-tool" || part.type.startsWith("tool-")) {
        const tool = part as { input?: unknown; output?: unknown };
        chars += jsonLength(tool.input) + jsonLength(tool.output);
      }
    }
  }
  return { tokens: Math.ceil(chars / 4), estimated: true };
}

/** The share of the model's window a context fills; 0 when the model has no known limit. */
export function contextRatio(tokens: number, limit: number | null): number {
  return limit && limit > 0 ? tokens / limit : 0;
}

export type LongChatLevel = "none" | "warn" | "full";

/** Whether the long-chat chip shows, and in which colour: amber from 60 %, red from 85 %. */
export function longChatLevel(ratio: number): LongChatLevel {
  if (ratio >= 0.85) return "full";
  if (ratio >= 0.6) return "warn";
  return "none";
}

/** The session's cached share of its input in whole percent, or null when nothing was cached. */
export function cacheHitPercent(inputTokens: number, cachedInputTokens: number): number | null {
  if (inputTokens <= 0 || cachedInputTokens <= 0) return null;
  return Math.round((cachedInputTokens / inputTokens) * 100);
}
