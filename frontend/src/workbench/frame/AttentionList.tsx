// The notification centre's list, drawn in the bell's popover: its code loads when the bell is
// first pointed at or opened, not with the window.
import { Tick02Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { type KeyboardEvent, useEffect, useState } from "react";
import { AgentIcon } from "../../ai/attention/AgentIcon";
import {
  type AgentNotification,
  type AgeText,
  ageOf,
  agentDisplayName,
  attentionStore,
  type AttentionSession,
} from "../../ai/attention/store";
import { LOCAL_AGENT } from "../../ai/attention/local-agent";
import { type TFunction, useT } from "../../i18n";
import { native } from "../../lib/native";
import { cn } from "../../lib/utils";
import { Spinner } from "../../ui";

/** The agents the alerts section offers hooks for. */
export const ALERT_AGENTS = ["claude"] as const;

type HookState = "unknown" | "enabled" | "disabled" | "enabling";

export function ageLabel(t: TFunction, age: AgeText): string {
  switch (age.key) {
    case "justNow":
      return t("notifications.justNow");
    case "minutesAgo":
      return t("notifications.minutesAgo", { m: age.m });
    case "hoursAgo":
      return t("notifications.hoursAgo", { h: age.h });
    case "daysAgo":
      return t("notifications.daysAgo", { d: age.d });
  }
}

const STATUS_KEY = { attention: "attention", finished: "finished", error: "error" } as const;

function KindMark({ kind }: { kind: AgentNotification["kind"] }) {
  if (kind === "finished") return <HugeiconsIcon icon={Tick02Icon} size={12} className="shrink-0 text-emerald-500" aria-hidden />;
  return <span className={cn("mx-[3px] size-1.5 shrink-0 rounded-full", kind === "error" ? "bg-destructive" : "bg-amber-500")} />;
}

function activateOnKey(ev: KeyboardEvent, run: () => void) {
  if (ev.key === "Enter" || ev.key === " ") {
    ev.preventDefault();
    run();
  }
}

/** Where a row leads: the dock's agent, or a terminal's pane. */
export interface NotificationTarget {
  source: string;
  tabId: number;
  leafId: number;
}

export function AttentionList({ goTo }: { goTo: (target: NotificationTarget) => void }) {
  const t = useT();
  const sessions = attentionStore((s) => s.sessions);
  const localAgent = attentionStore((s) => s.localAgent);
  const notifications = attentionStore((s) => s.notifications);
  const [hooks, setHooks] = useState<Record<string, HookState>>({});
  const [now, setNow] = useState(() => Date.now());
  const rows: AttentionSession[] = Object.values(sessions);
  const active = rows.length + (localAgent ? 1 : 0);

  // Drawn only while the popover is open: ages move on and the hooks' state is asked meanwhile.
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 30_000);
    let live = true;
    for (const agent of ALERT_AGENTS) {
      void native.agentHooksStatus({ agent }).then(
        (on) => live && setHooks((h) => ({ ...h, [agent]: on === true ? "enabled" : "disabled" })),
        () => live && setHooks((h) => ({ ...h, [agent]: "disabled" })),
      );
    }
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);

  const enableHooks = (agent: string) => {
    setHooks((h) => ({ ...h, [agent]: "enabling" }));
    void native.agentEnableHooks({ agent }).then(
      () => setHooks((h) => ({ ...h, [agent]: "enabled" })),
      () => setHooks((h) => ({ ...h, [agent]: "disabled" })),
    );
  };

  const empty = active === 0 && notifications.length === 0;

  return (
    <>
    <div className="flex items-center gap-2 px-2 py-1.5">
      <span className="font-medium">{t("notifications.title")}</span>
      {active > 0 && (
        <span data-testid="attention-active" className="rounded-full bg-muted px-1.5 text-[10px] text-muted-foreground">
          {t("notifications.active", { count: active })}
        </span>
      )}
      <span className="flex-1" />
      {notifications.length > 0 && (
        <button
          type="button"
          data-testid="notifications-clear"
          onClick={() => attentionStore.getState().clearNotifications()}
          className="rounded px-1.5 py-0.5 text-muted-foreground hover:bg-accent hover:text-accent-foreground"
        >
          {t("notifications.clear")}
        </button>
      )}
    </div>

    {empty ? (
      <div className="px-2 py-3 text-center" data-testid="notifications-empty">
        <p>{t("notifications.emptyTitle")}</p>
        <p className="mt-1 text-muted-foreground">{t("notifications.emptyBody")}</p>
      </div>
    ) : (
      <div className="max-h-80 overflow-y-auto">
        {localAgent && (
          <SessionRow
            agent={LOCAL_AGENT}
            status={localAgent.status}
            testId="attention-local"
            onClick={() => goTo({ source: "local", tabId: 0, leafId: 0 })}
            t={t}
          />
        )}
        {rows.map((s) => (
          <SessionRow
            key={s.leafId}
            agent={s.agent}
            status={s.status}
            testId="attention-row"
            tabId={s.tabId}
            leafId={s.leafId}
            onClick={() => goTo({ source: "terminal", tabId: s.tabId, leafId: s.leafId })}
            t={t}
          />
        ))}
        {active > 0 && notifications.length > 0 && <div className="my-1 h-px bg-border" role="separator" />}
        {notifications.map((n) => (
          <div
            key={n.id}
            role="button"
            tabIndex={0}
            data-testid="notification-row"
            data-kind={n.kind}
            data-tab-id={n.tabId}
            data-leaf-id={n.leafId}
            onClick={() => goTo(n)}
            onKeyDown={(ev) => {
              if (ev.target === ev.currentTarget && (ev.key === "Delete" || ev.key === "Backspace")) {
                ev.preventDefault();
                attentionStore.getState().dismissNotification(n.id);
                return;
              }
              activateOnKey(ev, () => goTo(n));
            }}
            className="group flex w-full cursor-default items-center gap-2 rounded-md px-2 py-1.5 text-left hover:bg-accent focus-visible:bg-accent focus-visible:outline-none"
          >
            <KindMark kind={n.kind} />
            <AgentIcon agent={n.agent} className="size-3.5" />
            <span className="font-medium">{agentDisplayName(n.agent)}</span>
            <span className="min-w-0 flex-1 truncate text-muted-foreground">{t(`notifications.status.${STATUS_KEY[n.kind]}`)}</span>
            <span className="shrink-0 text-muted-foreground group-focus-within:hidden group-hover:hidden">{ageLabel(t, ageOf(n.at, now))}</span>
            <button
              type="button"
              data-testid="notification-dismiss"
              onClick={(ev) => {
                ev.stopPropagation();
                attentionStore.getState().dismissNotification(n.id);
              }}
              onKeyDown={(ev) => ev.stopPropagation()}
              className="hidden shrink-0 rounded px-1 text-muted-foreground group-focus-within:inline group-hover:inline hover:bg-background hover:text-foreground focus-visible:bg-background focus-visible:outline-none"
            >
              {t("notifications.dismiss")}
            </button>
          </div>
        ))}
      </div>
    )}

    <div className="mt-1 border-t pt-1">
      <p className="px-2 py-1 text-[10px] font-medium uppercase tracking-wide text-muted-foreground">{t("notifications.agentAlerts")}</p>
      {ALERT_AGENTS.map((agent) => {
        const state = hooks[agent] ?? "unknown";
        return (
          <div key={agent} data-testid="agent-alert-row" data-agent={agent} data-state={state} className="flex items-center gap-2 px-2 py-1">
            <AgentIcon agent={agent} className="size-3.5" />
            <span className="flex-1">{agentDisplayName(agent)}</span>
            {state === "enabled" ? (
              <span className="inline-flex items-center gap-1 text-muted-foreground">
                <HugeiconsIcon icon={Tick02Icon} size={12} className="text-emerald-500" aria-hidden />
                {t("notifications.enabled")}
              </span>
            ) : state === "unknown" ? null : (
              <button
                type="button"
                data-testid="agent-alert-enable"
                disabled={state === "enabling"}
                onClick={() => enableHooks(agent)}
                className="inline-flex items-center gap-1 rounded border px-1.5 py-0.5 hover:bg-accent disabled:opacity-70"
              >
                {state === "enabling" && <Spinner className="size-3" label={t("notifications.enabling")} />}
                {state === "enabling" ? t("notifications.enabling") : t("notifications.enable")}
              </button>
            )}
          </div>
        );
      })}
    </div>
    </>
  );
}

function SessionRow({
  agent,
  status,
  testId,
  tabId,
  leafId,
  onClick,
  t,
}: {
  agent: string;
  status: AttentionSession["status"];
  testId: string;
  tabId?: number;
  leafId?: number;
  onClick: () => void;
  t: TFunction;
}) {
  return (
    <button
      type="button"
      data-testid={testId}
      data-status={status}
      data-tab-id={tabId}
      data-leaf-id={leafId}
      onClick={onClick}
      className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left hover:bg-accent"
    >
      <AgentIcon agent={agent} className="size-3.5" />
      <span className="min-w-0 flex-1 truncate font-medium">{agentDisplayName(agent)}</span>
      {status === "waiting" ? (
        <span className="inline-flex shrink-0 items-center gap-1 text-amber-600 dark:text-amber-400">
          <span className="size-1.5 rounded-full bg-amber-500" />
          {t("notifications.status.waiting")}
        </span>
      ) : (
        <span className="shrink-0 text-muted-foreground">{t("notifications.status.working")}</span>
      )}
    </button>
  );
}
