// Page calls of the agent commands that have no generated wrapper yet: answering a permission
// request of a running turn, and listing the turns this window left running.
import { invoke } from "../../ipc";

/** Answers the agent's permission request `requestId` of the turn `id`. */
export function claudeChatPermission(id: string, requestId: string, allow: boolean): Promise<unknown> {
  return invoke("claude_chat_permission", { id, requestId, allow });
}

/** The ids of the turns of this window that are still running natively. */
export async function claudeChatList(): Promise<string[]> {
  const ids = await invoke<unknown>("claude_chat_list", {});
  return Array.isArray(ids) ? ids.filter((id): id is string => typeof id === "string") : [];
}
