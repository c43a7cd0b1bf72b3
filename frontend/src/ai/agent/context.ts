// What the agent's tools may ask of the dock and the main window, one per chat session.
import type { AiToolContext } from "../api-agent";

export type AgentToolContext = AiToolContext;

/** What the session knows of a file it read or wrote: its byte size and `contentHash`. */
export interface ReadCacheEntry {
  size: number;
  hash: number;
}

export function cachedRead(ctx: AgentToolContext, path: string): ReadCacheEntry | undefined {
  const entry = ctx.readCache.get(path) as Partial<ReadCacheEntry> | undefined;
  return entry && typeof entry.size === "number" && typeof entry.hash === "number" ? (entry as ReadCacheEntry) : undefined;
}

export function rememberRead(ctx: AgentToolContext, path: string, entry: ReadCacheEntry): void {
  ctx.readCache.set(path, entry);
}
