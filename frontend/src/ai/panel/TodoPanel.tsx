// The agent's to-do list for the session: progress and each item's state.
import { CheckmarkCircle02Icon, CircleIcon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useT } from "../../i18n";
import { cn } from "../../lib/utils";
import { SimpleTooltip, Spinner } from "../../ui";

export interface TodoRow {
  id: string;
  title: string;
  description?: string;
  status: "pending" | "in_progress" | "completed";
}

export function TodoPanel({ items }: { items: readonly TodoRow[] }) {
  const t = useT();
  if (items.length === 0) return null;
  const done = items.filter((i) => i.status === "completed").length;
  const percent = Math.round((done / items.length) * 100);
  return (
    <section data-testid="ai-todos" className="border-t border-border px-3 py-2 text-xs">
      <header className="mb-1.5 flex items-center gap-2">
        <span className="font-medium">{t("ai.todos.title")}</span>
        <div className="h-1 flex-1 overflow-hidden rounded-full bg-muted" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
          <div className="h-full rounded-full bg-primary" style={{ width: `${percent}%` }} />
        </div>
        <span className="text-muted-foreground tabular-nums">
          {done}/{items.length}
        </span>
      </header>
      <ol className="max-h-40 space-y-0.5 overflow-y-auto">
        {items.map((item) => {
          const row = (
            <li
              key={item.id}
              data-status={item.status}
              className={cn(
                "flex items-center gap-2 py-0.5 pl-2",
                item.status === "in_progress" && "border-l-2 border-primary text-foreground",
                item.status === "completed" && "text-muted-foreground line-through opacity-60",
                item.status === "pending" && "text-muted-foreground",
              )}
            >
              {item.status === "in_progress" ? (
                <Spinner className="size-3" label={item.title} />
              ) : (
                <HugeiconsIcon icon={item.status === "completed" ? CheckmarkCircle02Icon : CircleIcon} className="size-3 shrink-0" />
              )}
              <span className="min-w-0 truncate">{item.title}</span>
            </li>
          );
          return item.description ? (
            <SimpleTooltip key={item.id} content={item.description} side="left" delayDuration={300}>
              {row}
            </SimpleTooltip>
          ) : (
            row
          );
        })}
      </ol>
    </section>
  );
}
