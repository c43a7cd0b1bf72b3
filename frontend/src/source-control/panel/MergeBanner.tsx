// A merge that stopped before its commit: which branch comes into which, how many files still
// hold a conflict, and the two ways out (give the merge up, or commit it once all is resolved).
import { useState } from "react";
import type { GitMergeState } from "../../lib/git-types";
import { Button, SimpleTooltip, Spinner } from "../../ui";
import { ConfirmDialog } from "../../ui/alert-dialog";
import type { Tx } from "./FileList";

export interface MergeBannerProps {
  merge: GitMergeState;
  /** Files that still hold a conflict. */
  conflicts: number;
  busyKey: string | null;
  tx: Tx;
  onAbort: () => void;
  onContinue: () => void;
}

export function MergeBanner({ merge, conflicts, busyKey, tx, onAbort, onContinue }: MergeBannerProps) {
  const [confirming, setConfirming] = useState(false);
  const busy = busyKey !== null;
  const canContinue = !busy && conflicts === 0;
  const progress = conflicts === 0 ? tx("merge.resolved") : conflicts === 1 ? tx("merge.conflictsOne") : tx("merge.conflictsMany", { count: conflicts });
  return (
    <div data-testid="scm-merge" data-conflicts={conflicts} className="flex shrink-0 flex-col gap-1.5 rounded-md border border-status-modified/50 bg-status-modified/10 px-2.5 py-2 text-xs">
      <p className="break-words font-medium" data-testid="scm-merge-title">
        {tx("merge.title", { theirs: merge.theirs, ours: merge.ours })}
      </p>
      <p className={conflicts > 0 ? "text-destructive" : "text-muted-foreground"}>{progress}</p>
      <div className="flex flex-wrap items-center gap-1.5">
        <SimpleTooltip content={tx("merge.abortHint")}>
          <Button size="xs" variant="outline" data-testid="scm-merge-abort" disabled={busy} onClick={() => setConfirming(true)}>
            {busyKey === "merge-abort" && <Spinner className="size-3" />}
            {tx("merge.abort")}
          </Button>
        </SimpleTooltip>
        <SimpleTooltip content={conflicts > 0 ? tx("merge.resolveFirst") : tx("merge.continueHint")}>
          {/* A disabled button hears no pointer: the tooltip sits on a wrapper. */}
          <span>
            <Button size="xs" data-testid="scm-merge-continue" disabled={!canContinue} onClick={onContinue}>
              {busyKey === "merge-continue" && <Spinner className="size-3" />}
              {tx("merge.continue")}
            </Button>
          </span>
        </SimpleTooltip>
      </div>
      <ConfirmDialog
        testId="scm-merge-abort-dialog"
        confirmTestId="scm-merge-abort-confirm"
        open={confirming}
        title={tx("merge.abortDialog.title")}
        description={tx("merge.abortDialog.body", { theirs: merge.theirs })}
        descriptionClassName="break-words"
        cancelLabel={tx("merge.abortDialog.cancel")}
        confirmLabel={tx("merge.abort")}
        onConfirm={onAbort}
        onCancel={() => setConfirming(false)}
      />
    </div>
  );
}
