// The title bar's notification centre: the agents that run now (the dock's and the terminals'),
// the latest notifications with their ages, and the switch for the agents' attention hooks.
import { Notification01Icon, Tick02Icon } from "@hugeicons/core-free-icons";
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
  badgeCount,
  badgeText,
} from "../../ai/attention/store";
import { LOCAL_AGENT } from "../../ai/attention/local-agent";
import { type TFunction, useT } from "../../i18n";
import { native } from "../../lib/native";
import { cn } from "../../lib/utils";
import type { LeafId } from "../../terminal";
import { Popover, PopoverContent, PopoverTrigger, Spinner } from "../../ui";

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

export interface AttentionBellProps {
  onActivate: (tabId: number, leafId: LeafId) => void;
  onOpenDock: () => void;
}

export function AttentionBell({ onActivate, onOpenDock }: AttentionBellProps) {
  const t = useT();
  const sessions = attentionStore((s) => s.sessions);
  const localAgent = attentionStore((s) => s.localAgent);
  const notifications = attentionStore((s) => s.notifications);
  const [open, setOpen] = useState(false);
  const [hooks, setHooks] = useState<Record<string, HookState>>({});
  const [now, setNow] = useState(() => Date.now());

  const badge = badgeText(badgeCount({ sessions, localAgent, notifications }));
  const rows: AttentionSession[] = Object.values(sessions);
  const active = rows.length + (localAgent ? 1 : 0);
  const label = t("notifications.bellTitle");

  // While open, everything listed counts as seen, also what arrives meanwhile.
  useEffect(() => {
    if (open) attentionStore.getState().markAllRead();
  }, [open, notifications]);

  useEffect(() => {
    if (!open) return;
    setNow(Date.now());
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
  }, [open]);

  const enableHooks = (agent: string) => {
    setHooks((h) => ({ ...h, [agent]: "enabling" }));
    void native.agentEnableHooks({ agent }).then(
      () => setHooks((h) => ({ ...h, [agent]: "enabled" })),
      () => setHooks((h) => ({ ...h, [agent]: "disabled" })),
    );
  };

  const goTo = (n: { source: string; tabId: number; leafId: number }) => {
    setOpen(false);
    if (n.source === "local") onOpenDock();
    else onActivate(n.tabId, n.leafId as LeafId);
  };

  const empty = active === 0 && notifications.length === 0;

  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <button
          type="button"
          aria-label={label}
          title={label}
          data-testid="notifications"
          className="relative inline-flex size-7 shrink-0 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-accent-foreground"
        >
          <HugeiconsIcon icon={Notification01Icon} size={15} />
          {badge !== null && (
            <span
              data-testid="attention-count"
              className="absolute -top-0.5 -right-0.5 min-w-3.5 rounded-full bg-primary px-1 text-center text-[9px] leading-3.5 text-primary-foreground"
            >
              {badge}
            </span>
          )}
        </button>
      </PopoverTrigger>
      <PopoverContent align="start" className="w-80 p-1 text-xs" data-testid="notifications-panel">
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
      </PopoverContent>
    </Popover>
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
