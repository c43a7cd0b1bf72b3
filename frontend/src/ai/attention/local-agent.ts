// The dock's own agent in the attention centre: its entry follows the dock's agent status, and
// some changes of that status are worth a notification.
import { chatErrorSummary } from "../chat-errors";
import { translateNow } from "../../i18n";
import type { AgentStatus } from "../chat-store";
import type { LocalAgentEntry, NotificationKind } from "./store";

export const LOCAL_AGENT = "Tavro";

export function localAgentEntry(status: AgentStatus): LocalAgentEntry | null {
  if (status === "awaiting-approval") return { agent: LOCAL_AGENT, status: "waiting" };
  if (status === "thinking" || status === "streaming") return { agent: LOCAL_AGENT, status: "working" };
  return null;
}

export interface LocalAlertText {
  kind: NotificationKind;
  title: string;
  body: string;
}

/** The notification for a change of the dock agent's status, or null for none. */
export function localAgentAlert(prev: AgentStatus, next: AgentStatus, error: string | null): LocalAlertText | null {
  if (prev === next) return null;
  switch (next) {
    case "awaiting-approval":
      return { kind: "attention", title: translateNow("notifications.localApproval"), body: translateNow("notifications.localApprovalBody") };
    case "error":
      return { kind: "error", title: translateNow("notifications.localFailed"), body: error ? chatErrorSummary(error) : "" };
    case "idle":
      if (prev === "thinking" || prev === "streaming" || prev === "awaiting-approval") {
        return { kind: "finished", title: translateNow("notifications.localFinished"), body: translateNow("notifications.localFinishedBody") };
      }
      return null;
    default:
      return null;
  }
}
