// One "tavro:agent-signal" as the attention centre takes it: the pane that owns the terminal
// session, the agent's session there, a notification when the agent waits, and the delegation
// review told of finished and exited agents.
import type { AgentSignal, LeafId } from "../../terminal";
import { translateNow } from "../../i18n";
import type { AgentAlert } from "./deliver";
import { agentDisplayName, type AttentionStore } from "./store";

export interface PaneTab {
  id: number;
  /** What the tab shows as its title. */
  title: string;
}

export interface SignalContext {
  store: AttentionStore;
  /** The pane whose terminal session has this native id. */
  paneOf(sessionId: number): LeafId | null;
  /** The terminal tab holding the pane. */
  tabOf(leafId: LeafId): PaneTab | null;
  activeTabId(): number | null;
  alert(alert: AgentAlert): void;
  activate(tabId: number, leafId: LeafId): void;
  managedFinished(leafId: LeafId): void;
  managedExited(leafId: LeafId): void;
  /** A delegated agent works again, or waits for the user. */
  managedActivity?(leafId: LeafId, kind: "working" | "attention"): void;
}

export function handleAgentSignal(signal: AgentSignal, ctx: SignalContext): void {
  const leafId = ctx.paneOf(signal.id);
  if (leafId === null) return;
  const ops = ctx.store.getState();
  switch (signal.kind) {
    case "started": {
      const tab = ctx.tabOf(leafId);
      if (tab) ops.start(leafId, tab.id, signal.agent ?? "agent");
      return;
    }
    case "working":
      ops.setStatus(leafId, "working");
      ctx.managedActivity?.(leafId, "working");
      return;
    case "attention":
    case "finished":
      ops.setStatus(leafId, "waiting");
      notifyTerminalAgent(leafId, signal.kind, ctx);
      if (signal.kind === "finished") ctx.managedFinished(leafId);
      else ctx.managedActivity?.(leafId, "attention");
      return;
    case "exited":
      ops.finish(leafId);
      ctx.managedExited(leafId);
      return;
  }
}

function notifyTerminalAgent(leafId: LeafId, kind: "attention" | "finished", ctx: SignalContext): void {
  const session = ctx.store.getState().sessions[leafId];
  if (!session) return;
  const name = agentDisplayName(session.agent);
  const tab = ctx.tabOf(leafId);
  const tabId = tab?.id ?? session.tabId;
  ctx.alert({
    source: "terminal",
    agent: session.agent,
    kind,
    tabId,
    leafId,
    title: translateNow(kind === "attention" ? "notifications.needsInput" : "notifications.finishedTitle", { name }),
    body: tab?.title ?? "",
    visible: ctx.activeTabId() === tabId,
    allowToast: kind === "attention",
    activate: () => ctx.activate(tabId, leafId),
  });
}
