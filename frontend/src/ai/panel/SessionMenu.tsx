// The header's list of past sessions: search, grouped by day, switch, delete, start a new one.
import { Add01Icon, Delete02Icon, MessageMultiple01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useState } from "react";
import { useT } from "../../i18n";
import { cn } from "../../lib/utils";
import { Button, MenuSearchInput, Popover, PopoverContent, PopoverTrigger } from "../../ui";
import type { ChatSession } from "../chat-store";
import { groupSessions, sessionTitle } from "./sessions-view";

export interface SessionMenuProps {
  sessions: readonly ChatSession[];
  activeId: string | null;
  onSwitch: (id: string) => void;
  onDelete: (id: string) => void;
  onNew: () => void;
  disabled?: boolean;
}

export function SessionMenu({ sessions, activeId, onSwitch, onDelete, onNew, disabled }: SessionMenuProps) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const active = sessions.find((s) => s.id === activeId);
  const untitled = t("ai.sessions.untitled");
  const groups = open ? groupSessions(sessions, query, Date.now(), untitled) : [];
  const shownTitle = (s: ChatSession) => sessionTitle(s, untitled);
  const change = (next: boolean) => {
    setOpen(next);
    if (!next) setQuery("");
  };
  const choose = (run: () => void) => {
    change(false);
    run();
  };
  return (
    <Popover open={open} onOpenChange={change}>
      <PopoverTrigger asChild>
        <Button
          variant="ghost"
          size="icon-sm"
          disabled={disabled}
          aria-label={t("ai.sessions.label")}
          title={t("ai.sessions.title", { title: active ? shownTitle(active) : untitled })}
        >
          <HugeiconsIcon icon={MessageMultiple01Icon} />
        </Button>
      </PopoverTrigger>
      <PopoverContent align="end" className="flex w-72 flex-col gap-1 p-1.5 text-xs">
        <MenuSearchInput autoFocus value={query} label={t("ai.sessions.search")} onChange={(e) => setQuery(e.target.value)} />
        <div className="max-h-72 overflow-y-auto" role="list">
          {groups.length === 0 && (
            <p className="px-2 py-3 text-center text-muted-foreground">{t(query.trim() ? "ai.sessions.noMatch" : "ai.sessions.none")}</p>
          )}
          {groups.map(({ group, sessions: rows }) => (
            <div key={group} className="py-0.5">
              <div className="px-2 pt-1.5 pb-0.5 text-[0.6875rem] font-medium text-muted-foreground">{t(`ai.sessions.${group}`)}</div>
              {rows.map((s) => (
                <div
                  key={s.id}
                  role="listitem"
                  data-testid="ai-session-row"
                  data-active={s.id === activeId || undefined}
                  className={cn(
                    "group flex items-center gap-1 rounded-md pr-1 hover:bg-accent",
                    s.id === activeId && "bg-accent font-medium text-accent-foreground",
                  )}
                >
                  <button type="button" className="min-w-0 flex-1 truncate px-2 py-1.5 text-left outline-none" onClick={() => choose(() => onSwitch(s.id))}>
                    {shownTitle(s)}
                  </button>
                  <Button
                    variant="ghost"
                    size="icon-xs"
                    aria-label={t("ai.sessions.delete")}
                    title={t("ai.sessions.delete")}
                    className="opacity-0 group-hover:opacity-100 focus-visible:opacity-100"
                    onClick={() => onDelete(s.id)}
                  >
                    <HugeiconsIcon icon={Delete02Icon} />
                  </Button>
                </div>
              ))}
            </div>
          ))}
        </div>
        <button
          type="button"
          className="flex items-center gap-2 rounded-md border-t border-border px-2 py-1.5 text-left hover:bg-accent"
          onClick={() => choose(onNew)}
        >
          <HugeiconsIcon icon={Add01Icon} className="size-3.5" />
          {t("ai.sessions.newSession")}
        </button>
      </PopoverContent>
    </Popover>
  );
}
