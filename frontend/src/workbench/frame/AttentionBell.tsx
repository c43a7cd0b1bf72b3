// The title bar's notification centre: the agents that run now (the dock's and the terminals'),
// the latest notifications with their ages, and the switch for the agents' attention hooks.
import { Notification01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { type ComponentType, useEffect, useState } from "react";
import { attentionStore, badgeCount, badgeText } from "../../ai/attention/store";
import { useT } from "../../i18n";
import { loadOnce } from "../../lib/load-once";
import type { LeafId } from "../../terminal";
import { Popover, PopoverContent, PopoverTrigger } from "../../ui";
import type { NotificationTarget } from "./AttentionList";

type ListView = ComponentType<{ goTo: (target: NotificationTarget) => void }>;

const listCode = loadOnce<ListView>(() => import("./AttentionList").then((module) => module.AttentionList));

// The list's code, fetched once; a failed fetch is tried again at the next ask.
function loadList(): Promise<void> {
  return listCode.load().then(
    () => {},
    (error: unknown) => console.error("[tavro] the notification list failed to load:", error),
  );
}

export interface AttentionBellProps {
  onActivate: (tabId: number, leafId: LeafId) => void;
  onOpenDock: () => void;
}

export function AttentionBell({ onActivate, onOpenDock }: AttentionBellProps) {
  const t = useT();
  const List = listCode.loaded();
  const sessions = attentionStore((s) => s.sessions);
  const localAgent = attentionStore((s) => s.localAgent);
  const notifications = attentionStore((s) => s.notifications);
  const [open, setOpen] = useState(false);

  const badge = badgeText(badgeCount({ sessions, localAgent, notifications }));
  const label = t("notifications.bellTitle");

  // While open, everything listed counts as seen, also what arrives meanwhile.
  useEffect(() => {
    if (open) attentionStore.getState().markAllRead();
  }, [open, notifications]);

  // The popover opens once its list can be drawn, never empty; pointing at the bell or focusing it
  // fetches the list's code, so by the click it is there.
  const changeOpen = (next: boolean) => {
    if (!next || List) setOpen(next);
    else void loadList().then(() => listCode.loaded() && setOpen(true));
  };

  const goTo = (n: NotificationTarget) => {
    setOpen(false);
    if (n.source === "local") onOpenDock();
    else onActivate(n.tabId, n.leafId as LeafId);
  };

  return (
    <Popover open={open && List !== null} onOpenChange={changeOpen}>
      <PopoverTrigger asChild>
        <button
          type="button"
          aria-label={label}
          title={label}
          data-testid="notifications"
          onPointerEnter={() => void loadList()}
          onFocus={() => void loadList()}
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
        {List && <List goTo={goTo} />}
      </PopoverContent>
    </Popover>
  );
}
