// What the chat runtime does as the page starts, apart from the chat SDK so that the page can do
// it without loading the SDK: the ids of the turns this load starts, and stopping the turns an
// earlier load left running.
import type { UIMessage } from "ai";
import { native } from "../../lib/native";
import { cachedChat, useChatStore } from "../chat-store";
import { readSessionMessages, writeSessionMessages } from "../sessions";

let lastStamp = 0;
const startedHere = new Set<string>();

/** A new turn's id in a session, noted as started by this load of the page. */
export function newTurnId(sessionId: string): string {
  lastStamp = Math.max(Date.now(), lastStamp + 1);
  const id = `${sessionId}:${lastStamp}`;
  startedHere.add(id);
  return id;
}

/** Whether this load of the page started the turn `id`. */
export function turnStartedHere(id: string): boolean {
  return startedHere.has(id);
}

export const RELOAD_STOP_NOTE = "This reply was stopped because the window was reloaded.";

let started: Promise<void> | null = null;

/**
 * Once per page: stops the turns an earlier load of this page left running and notes it in their
 * sessions. The model-provider agent loads with its first turn, not here.
 */
export function startChatRuntime(): Promise<void> {
  started ??= (async () => {
    let ids: string[];
    try {
      ids = await native.claudeChatList();
    } catch {
      return; // an older native side without the list
    }
    if (ids.length === 0) return;
    await useChatStore.getState().hydrateSessions();
    // Only turns of this window's dock sessions that this load did not start: another page of
    // the window (or a turn just sent here) is not an earlier load's leftover.
    const known = new Set(useChatStore.getState().sessions.map((s) => s.id));
    const sessionOf = (id: string) => id.slice(0, id.lastIndexOf(":"));
    const left = ids.filter((id) => known.has(sessionOf(id)) && !turnStartedHere(id));
    if (left.length === 0) return;
    await Promise.all(left.map((id) => native.claudeChatCancel({ id }).catch(() => {})));
    const sessions = new Set(left.map(sessionOf));
    for (const sessionId of sessions) {
      const note: UIMessage = {
        id: `note-${sessionId}-${Date.now().toString(36)}`,
        role: "assistant",
        parts: [{ type: "text", text: RELOAD_STOP_NOTE }],
      };
      const chat = cachedChat(sessionId);
      if (chat) chat.messages = [...chat.messages, note];
      else writeSessionMessages(sessionId, [...(await readSessionMessages(sessionId).catch(() => [])), note]);
    }
  })();
  return started;
}
