// The attention centre in the main window: agent signals and the dock agent's status become
// sessions and notifications, delivered as toasts or desktop notifications, and a click on a
// desktop notification comes back here to jump to its pane.
import { useEffect, useRef } from "react";
import { toast } from "../lib/toast";
import { currentOverrides, shownBindingLabel } from "../actions";
import { useAgentRuns } from "../ai/agent/agent-runs";
import { AgentIcon } from "../ai/attention/AgentIcon";
import { type AgentAlert, deliver, type DeliveryEffects, showOsNotification } from "../ai/attention/deliver";
import { LOCAL_AGENT, localAgentAlert, localAgentEntry } from "../ai/attention/local-agent";
import { handleAgentSignal, type SignalContext } from "../ai/attention/signals";
import { attentionStore } from "../ai/attention/store";
import { useChatStore } from "../ai/chat-store";
import { followActiveSession, noteManagedAgentActivity, noteManagedAgentExited, noteManagedAgentFinished } from "../ai/delegation/review";
import { translateNow } from "../i18n";
import { listen } from "../ipc";
import { isMac } from "../lib/platform";
import { prefsStore } from "../lib/prefs";
import { asLeafId, type LeafId, leafForPty, onLeafDisposed, readAgentSignal } from "../terminal";
import { tabLabel } from "./model/labels";
import { hasLeaf } from "../panes/pane-tree";
import { workbenchTabs } from "./model/store";
import type { TerminalTab } from "../panes/types";

export const JUMP_ACTION = "agent.focusAttention";

/** The toast's description: the body, then the jump shortcut's keys when it has a binding. */
export function toastDescription(body: string, keyLabel: string | null): string {
  return keyLabel ? `${body} · ${keyLabel}` : body;
}

function showToast(alert: AgentAlert): void {
  const keys = shownBindingLabel(JUMP_ACTION, currentOverrides(), isMac, "joined");
  toast(alert.title, {
    description: toastDescription(alert.body, keys),
    icon: <AgentIcon agent={alert.agent} className="size-4" />,
    action: { label: translateNow("notifications.open"), onClick: alert.activate },
    duration: 6000,
  });
}

function terminalTabOf(leafId: LeafId): TerminalTab | null {
  return workbenchTabs()
    .getState()
    .tabs.find((t): t is TerminalTab => t.kind === "terminal" && hasLeaf(t.paneTree, leafId)) ?? null;
}

/** Where a desktop notification's click leads, as the native side hands it back. */
function readTarget(payload: unknown): { source: "local" } | { source: "terminal"; tabId: number; leafId: LeafId } | null {
  if (typeof payload !== "object" || payload === null) return null;
  const p = payload as Record<string, unknown>;
  if (p.source === "local") return { source: "local" };
  if (p.source === "terminal" && typeof p.tabId === "number" && typeof p.leafId === "number") {
    return { source: "terminal", tabId: p.tabId, leafId: asLeafId(p.leafId) };
  }
  return null;
}

export interface AttentionHostOptions {
  activate: (tabId: number, leafId: LeafId) => void;
  openDock: () => void;
}

/** Mounted once in the main window. */
export function useAttentionCentre(options: AttentionHostOptions): void {
  const latest = useRef(options);
  latest.current = options;

  useEffect(() => {
    // The document's focus at mount, then the window's focus changes.
    let focused = document.hasFocus();
    const onFocus = () => (focused = true);
    const onBlur = () => (focused = false);
    window.addEventListener("focus", onFocus);
    window.addEventListener("blur", onBlur);

    const effects: DeliveryEffects = {
      enabled: () => prefsStore.getState().agentNotifications !== false,
      focused: () => focused,
      showOs: showOsNotification,
      showToast,
    };
    const activate = (tabId: number, leafId: LeafId) => latest.current.activate(tabId, leafId);
    const openDock = () => latest.current.openDock();

    const ctx: SignalContext = {
      store: attentionStore,
      paneOf: leafForPty,
      tabOf: (leafId) => {
        const tab = terminalTabOf(leafId);
        return tab ? { id: tab.id, title: tabLabel(tab) } : null;
      },
      activeTabId: () => workbenchTabs().getState().activeId,
      alert: (alert) => void deliver(attentionStore, alert, effects),
      activate,
      managedFinished: (leafId) => noteManagedAgentFinished(leafId),
      managedExited: (leafId) => noteManagedAgentExited(leafId),
      managedActivity: (leafId, kind) => noteManagedAgentActivity(leafId, kind),
    };

    let live = true;
    const unlisteners: Array<() => void> = [];
    const keep = (p: Promise<() => void>) =>
      void p.then(
        (off) => (live ? unlisteners.push(off) : off()),
        (err: unknown) => console.warn("[tavro] attention events unavailable:", err),
      );
    keep(
      listen<unknown>("tavro:agent-signal", ({ payload }) => {
        const signal = readAgentSignal(payload);
        if (signal) handleAgentSignal(signal, ctx);
      }),
    );
    keep(
      listen<unknown>("tavro:notification-clicked", ({ payload }) => {
        const target = readTarget(payload);
        if (target?.source === "local") openDock();
        else if (target) activate(target.tabId, target.leafId);
      }),
    );

    // A delegated agent's review may wait for its session to be the one on screen.
    const offActive = followActiveSession();
    // A pane that closed takes its agent along: its row would lead nowhere.
    const offDisposed = onLeafDisposed((leafId) => {
      attentionStore.getState().finish(leafId);
      useAgentRuns.getState().remove(leafId);
    });

    const offLocal = useChatStore.subscribe((state, prev) => {
      const next = state.agentMeta.status;
      const before = prev.agentMeta.status;
      if (next === before) return;
      attentionStore.getState().setLocalAgent(localAgentEntry(next));
      const text = localAgentAlert(before, next, state.agentMeta.error);
      if (!text) return;
      deliver(
        attentionStore,
        { source: "local", agent: LOCAL_AGENT, ...text, tabId: 0, leafId: 0, visible: state.mini.open, allowToast: true, activate: openDock },
        effects,
      );
    });

    return () => {
      live = false;
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", onBlur);
      for (const off of unlisteners) off();
      offDisposed();
      offActive();
      offLocal();
    };
  }, []);
}
