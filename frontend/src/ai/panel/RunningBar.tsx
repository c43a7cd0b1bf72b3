// Shown while a request runs: what the agent does, for how long, and a way to stop it.
import { useEffect, useState } from "react";
import { useT } from "../../i18n";
import { Button, Spinner } from "../../ui";
import { elapsedText } from "./format";

export function RunningBar({ step, onStop }: { step: string | null; onStop: () => void }) {
  const t = useT();
  const [started] = useState(() => Date.now());
  const [now, setNow] = useState(started);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  return (
    <div data-testid="ai-running" className="flex items-center gap-2 border-t border-border px-3 py-1.5 text-xs text-muted-foreground">
      <Spinner className="size-3.5" label={step ?? t("ai.running.thinking")} />
      <span className="min-w-0 flex-1 truncate">{step ?? t("ai.running.thinking")}</span>
      <span className="tabular-nums">{elapsedText(now - started)}</span>
      <Button variant="ghost" size="xs" onClick={onStop}>
        {t("ai.running.stop")}
      </Button>
    </div>
  );
}
