// The changes the agent queued in plan mode: what each does to its file, applied or dropped here.
import { ArrowDown01Icon, ArrowRight01Icon, Cancel01Icon, FileAddIcon, FileEditIcon, Folder01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useState } from "react";
import { useT } from "../../i18n";
import { cn } from "../../lib/utils";
import { Button } from "../../ui";
import { baseName, diffRows, lineChanges } from "./plan-diff";

export interface PlanChange {
  id: string;
  kind: "write_file" | "edit" | "multi_edit" | "create_directory";
  path: string;
  isNewFile?: boolean;
  originalContent?: string | null;
  proposedContent?: string | null;
  description?: string | null;
}

export interface PlanReviewPanelProps {
  queue: readonly PlanChange[];
  onReject: (id: string) => void;
  onDiscardAll: () => void;
  onApplyAll: () => Promise<readonly { ok: boolean }[]>;
}

function ChangeRow({ change, onReject }: { change: PlanChange; onReject: () => void }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const directory = change.kind === "create_directory";
  const changes = lineChanges(change.originalContent, change.proposedContent);
  const icon = directory ? Folder01Icon : change.isNewFile ? FileAddIcon : FileEditIcon;
  const kind = directory
    ? change.description || t("ai.planReview.createDirectory")
    : change.kind === "multi_edit"
      ? t("ai.planReview.multiEdit")
      : change.kind;
  const { rows, more } = open ? diffRows(changes) : { rows: [], more: 0 };
  return (
    <li data-testid="ai-plan-change" className="rounded-md border border-border">
      <div className="flex items-center gap-1.5 px-1.5 py-1">
        {directory ? (
          <span className="size-6 shrink-0" />
        ) : (
          <Button variant="ghost" size="icon-xs" aria-expanded={open} aria-label={t("ai.planReview.toggleDiff")} onClick={() => setOpen((o) => !o)}>
            <HugeiconsIcon icon={open ? ArrowDown01Icon : ArrowRight01Icon} />
          </Button>
        )}
        <HugeiconsIcon icon={icon} className="size-3.5 shrink-0 text-muted-foreground" />
        <span className="shrink-0 font-medium">{baseName(change.path)}</span>
        {change.isNewFile && !directory && <span className="shrink-0 rounded bg-muted px-1 text-[0.625rem]">{t("ai.planReview.newFile")}</span>}
        <span className="min-w-0 flex-1 truncate text-muted-foreground" title={change.path}>
          {change.path}
        </span>
        {!directory && (
          <span className="shrink-0 tabular-nums">
            <span data-testid="ai-plan-added" className="text-green-600 dark:text-green-400">+{changes.added.length}</span>{" "}
            <span data-testid="ai-plan-removed" className="text-red-600 dark:text-red-400">−{changes.removed.length}</span>
          </span>
        )}
        <span className="shrink-0 text-muted-foreground">{kind}</span>
        <Button variant="ghost" size="icon-xs" aria-label={t("ai.planReview.reject")} title={t("ai.planReview.reject")} onClick={onReject}>
          <HugeiconsIcon icon={Cancel01Icon} />
        </Button>
      </div>
      {open && (
        <pre data-testid="ai-plan-diff" className="max-h-60 overflow-auto border-t border-border px-2 py-1 font-mono text-[0.6875rem] leading-4">
          {rows.length === 0 && <div className="text-muted-foreground">{t("ai.planReview.noChanges")}</div>}
          {rows.map((row, i) => (
            <div key={i} className={cn(row.sign === "-" ? "text-red-600 dark:text-red-400" : "text-green-600 dark:text-green-400")}>
              {row.sign}
              {row.text}
            </div>
          ))}
          {more > 0 && <div className="text-muted-foreground">{t("ai.planReview.more", { count: more })}</div>}
        </pre>
      )}
    </li>
  );
}

export function PlanReviewPanel({ queue, onReject, onDiscardAll, onApplyAll }: PlanReviewPanelProps) {
  const t = useT();
  const [applying, setApplying] = useState(false);
  if (queue.length === 0) return null;
  const apply = async () => {
    setApplying(true);
    try {
      const failed = (await onApplyAll()).filter((r) => !r.ok);
      if (failed.length > 0) console.error("plan apply failures:", failed);
    } catch (error) {
      console.error("plan apply failures:", error);
    } finally {
      setApplying(false);
    }
  };
  return (
    <section data-testid="ai-plan-review" className="border-t border-border px-3 py-2 text-xs">
      <header className="mb-1.5 flex items-center gap-2">
        <span className="font-medium">{t("ai.planReview.title")}</span>
        <span className="text-muted-foreground">
          {t(queue.length === 1 ? "ai.planReview.pendingOne" : "ai.planReview.pendingMany", { count: queue.length })}
        </span>
        <Button variant="ghost" size="xs" className="ml-auto" disabled={applying} onClick={onDiscardAll}>
          {t("ai.planReview.discardAll")}
        </Button>
        <Button size="xs" disabled={applying} onClick={() => void apply()}>
          {t("ai.planReview.apply", { count: queue.length })}
        </Button>
      </header>
      <ul className="max-h-64 space-y-1 overflow-y-auto">
        {queue.map((change) => (
          <ChangeRow key={change.id} change={change} onReject={() => onReject(change.id)} />
        ))}
      </ul>
    </section>
  );
}
