// The title bar's place for agent notifications. Until the agent subsystem brings its centre,
// this shows the coding agents the terminals report, the waiting ones counted on the bell, and
// jumps to an agent's pane on a click.
import { Notification01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useMemo, useState } from "react";
import { type AgentActivity, agentActivityStore, type LeafId } from "../../terminal";
import { prefsStore } from "../../lib/prefs";
import { cn } from "../../lib/utils";
import { Popover, PopoverContent, PopoverTrigger } from "../../ui";
import { tabLabel } from "../workbench/labels";
import { hasLeaf } from "../workbench/pane-tree";
import { useWorkbenchTabs } from "../workbench/store";
import type { TerminalTab } from "../workbench/types";
import { useT } from "../../i18n";

export interface AgentRow {
  activity: AgentActivity;
  tab: TerminalTab;
}

/** The tracked agents whose pane is still in a tab, waiting ones first, newest wait first. */
export function agentRows(byLeaf: Readonly<Record<LeafId, AgentActivity>>, tabs: readonly TerminalTab[]): AgentRow[] {
  const rows: AgentRow[] = [];
  for (const activity of Object.values(byLeaf)) {
    const tab = tabs.find((t) => hasLeaf(t.paneTree, activity.leafId));
    if (tab) rows.push({ activity, tab });
  }
  const waitedAt = (r: AgentRow) => (r.activity.status === "waiting" ? (r.activity.attentionSince ?? 0) : -1);
  return rows.sort((a, b) => waitedAt(b) - waitedAt(a));
}

export function AttentionBell({ onActivate }: { onActivate: (tabId: number, leafId: LeafId) => void }) {
  const t = useT();
  const byLeaf = agentActivityStore((s) => s.byLeaf);
  // With agent notifications off, attention is neither listed nor counted.
  const notify = prefsStore((s) => s.agentNotifications) !== false;
  const tabs = useWorkbenchTabs((s) => s.tabs);
  const terminals = useMemo(() => tabs.filter((t): t is TerminalTab => t.kind === "terminal"), [tabs]);
  const rows = useMemo(() => (notify ? agentRows(byLeaf, terminals) : []), [notify, byLeaf, terminals]);
  const waiting = rows.filter((r) => r.activity.status === "waiting").length;
  const [open, setOpen] = useState(false);
  const label = t("notifications.bellTitle");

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
          {waiting > 0 && (
            <span
              data-testid="attention-count"
              className="absolute -top-0.5 -right-0.5 min-w-3.5 rounded-full bg-primary px-1 text-center text-[9px] leading-3.5 text-primary-foreground"
            >
              {waiting > 9 ? "9+" : waiting}
            </span>
          )}
        </button>
      </PopoverTrigger>
      <PopoverContent align="start" className="w-72 p-1 text-xs" data-testid="notifications-panel">
        {rows.length === 0 ? (
          <p className="p-2 text-muted-foreground">{t("notifications.emptyTitle")}</p>
        ) : (
          rows.map(({ activity, tab }) => (
            <button
              key={activity.leafId}
              type="button"
              data-testid="attention-row"
              data-tab-id={tab.id}
              data-status={activity.status}
              onClick={() => {
                setOpen(false);
                onActivate(tab.id, activity.leafId);
              }}
              className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left hover:bg-accent"
            >
              <span className={cn("size-1.5 shrink-0 rounded-full", activity.status === "waiting" ? "bg-primary" : "bg-muted-foreground/40")} />
              <span className="font-medium">{activity.agent}</span>
              <span className="min-w-0 flex-1 truncate text-muted-foreground">{tabLabel(tab)}</span>
              <span className="shrink-0 text-muted-foreground">{t(`notifications.status.${activity.status}`)}</span>
            </button>
          ))
        )}
      </PopoverContent>
    </Popover>
  );
}
