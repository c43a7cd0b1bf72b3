// A file that still holds conflict markers: both versions side by side, each named by what it is
// (your branch, and the branch or commit coming in), and one click to keep yours, the incoming
// one or both. The chosen text is written back with the file's own line endings and the file is
// marked resolved.
import { useEffect, useMemo, useState } from "react";
import type { GitStatus } from "../../lib/git-types";
import { native } from "../../lib/native";
import { cn, whileLive } from "../../lib/utils";
import { Button } from "../../ui";
import { baseName, folderPart } from "../panel-model";
import { type ConflictChoice, conflictLabels, conflictSideNames, displayLine, parseConflicts, resolveConflicts } from "./conflicts";

type Phase = "idle" | "saving" | "resolved" | "failed";

const STATUS: Record<Phase, string> = {
  idle: "You can always undo after.",
  saving: "Saving…",
  resolved: "Resolved. Save to keep it.",
  failed: "Couldn't resolve this file. Try again.",
};

export interface ConflictResolverProps {
  repoRoot: string;
  path: string;
  text: string;
  onResolved?: () => void;
}

interface ColumnProps {
  side: "ours" | "theirs";
  title: string;
  name: string | null;
  lines: Array<{ text: string; mine: boolean }>;
  accent: string;
}

function Column({ side, title, name, lines, accent }: ColumnProps) {
  return (
    <div className="flex min-w-0 flex-1 flex-col border-border first:border-r">
      <div className="flex shrink-0 items-center gap-2 border-b border-border px-3 py-1.5 text-xs">
        <span className="font-medium">{title}</span>
        {name && (
          <span data-testid={`conflict-${side}-name`} className="min-w-0 truncate rounded bg-muted px-1.5 font-mono text-[11px]" title={name}>
            {name}
          </span>
        )}
      </div>
      <pre className="min-h-0 flex-1 overflow-auto py-1 font-mono text-xs leading-5">
        {/* Lines have no identity beyond their place. */}
        {lines.map((l, i) => (
          <div key={i} className={cn("min-h-5 px-3 whitespace-pre", l.mine && accent)}>
            {l.text === "" ? " " : l.text}
          </div>
        ))}
      </pre>
    </div>
  );
}

/** The repository's status once, for the names of the sides; null until read or when it fails. */
function useRepoStatus(repoRoot: string): GitStatus | null {
  const [status, setStatus] = useState<GitStatus | null>(null);
  useEffect(() => whileLive(native.gitStatus({ repoRoot }), setStatus, () => {}), [repoRoot]);
  return status;
}

export function ConflictResolver({ repoRoot, path, text, onResolved }: ConflictResolverProps) {
  const segments = useMemo(() => parseConflicts(text), [text]);
  const labels = useMemo(() => conflictLabels(text), [text]);
  const names = conflictSideNames(labels, useRepoStatus(repoRoot));
  const [phase, setPhase] = useState<Phase>("idle");
  const side = (which: "ours" | "theirs") =>
    segments.flatMap((s) =>
      s.kind === "text"
        ? s.lines.map((l) => ({ text: displayLine(l), mine: false }))
        : s[which].map((l) => ({ text: displayLine(l), mine: true })),
    );

  const resolve = async (choice: ConflictChoice) => {
    setPhase("saving");
    try {
      await native.gitResolveConflict({ repoRoot, path, content: resolveConflicts(segments, choice) });
      setPhase("resolved");
      onResolved?.();
    } catch (error) {
      console.error("[GitDiffPane] Failed to resolve conflict:", error);
      setPhase("failed");
    }
  };
  const locked = phase === "saving" || phase === "resolved";

  return (
    <div data-testid="conflict-resolver" data-phase={phase} className="flex h-full min-h-0 flex-col">
      <div className="flex shrink-0 items-center gap-2 border-b border-border px-3 py-2 text-xs">
        <span className="font-medium">{baseName(path)}</span>
        <span className="min-w-0 truncate text-muted-foreground">{folderPart(path)}</span>
        <span className="text-status-modified-foreground">Changed in two places</span>
      </div>
      <div className="flex min-h-0 flex-1">
        <Column side="ours" title="Your version" name={names.ours} lines={side("ours")} accent="bg-primary/15" />
        <Column side="theirs" title="Incoming" name={names.theirs} lines={side("theirs")} accent="bg-status-renamed/20" />
      </div>
      <div className="flex shrink-0 flex-wrap items-center gap-2 border-t border-border px-3 py-2">
        <Button size="sm" disabled={locked} onClick={() => void resolve("ours")}>
          Keep yours
        </Button>
        <Button size="sm" variant="outline" disabled={locked} onClick={() => void resolve("theirs")}>
          Keep incoming
        </Button>
        <Button size="sm" variant="outline" disabled={locked} onClick={() => void resolve("both")}>
          Keep both
        </Button>
        <span data-testid="conflict-status" className="text-xs text-muted-foreground">
          {STATUS[phase]}
        </span>
      </div>
    </div>
  );
}
