// The chat runtime: one chat object per dock session, and who answers each message.
import type { FileUIPart } from "ai";
import type { DockChat } from "../chat-store";

export interface EffectiveModel {
  id: string;
  label: string;
  contextLimit: number | null;
  builtIn: boolean;
}

export function getOrCreateChat(_sessionId: string): DockChat {
  throw new Error("chat runtime not built");
}
export async function sendMessage(_text: string): Promise<boolean> {
  return false;
}
export async function sendUserMessage(_sessionId: string, _message: { text?: string; files?: FileUIPart[] }): Promise<boolean> {
  return false;
}
export function stopActiveChat(): void {}
export function claudeRunsSession(): boolean {
  return false;
}
export function effectiveModel(): EffectiveModel {
  return { id: "claude-builtin:default", label: "Claude", contextLimit: 200000, builtIn: true };
}
