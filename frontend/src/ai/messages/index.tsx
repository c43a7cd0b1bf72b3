// The dock's message view.
import type { DockChat } from "../chat-store";

export function MessageList(_props: { chat: DockChat }) {
  return null;
}
