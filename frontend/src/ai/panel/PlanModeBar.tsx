// Shown while the agent plans instead of editing: how many edits wait, and the way out.
import { useT } from "../../i18n";
import { Button } from "../../ui";

export function PlanModeBar({ queued, onExit }: { queued: number; onExit: () => void }) {
  const t = useT();
  return (
    <div data-testid="ai-plan-mode" className="flex items-center gap-1.5 border-b border-border bg-muted/40 px-3 py-1 text-xs">
      <span className="font-medium">{t("ai.planMode.label")}</span>
      <span className="text-muted-foreground">· {queued > 0 ? t("ai.planMode.queued", { count: queued }) : t("ai.planMode.noEdits")}</span>
      <Button variant="ghost" size="xs" className="ml-auto" onClick={onExit}>
        {t("ai.planMode.exit")}
      </Button>
    </div>
  );
}
