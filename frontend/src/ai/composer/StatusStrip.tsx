// Above the chips: the folder the dock works in, its git branch and the count of changed files.
import { Folder01Icon, GitBranchIcon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useEffect, useState } from "react";
import { useT } from "../../i18n";
import { native } from "../../lib/native";
import { useChatStore } from "../chat-store";

export const OPEN_SOURCE_CONTROL_EVENT = "tavro:open-source-control";
const REFRESH_MS = 30_000;

export interface StripGit {
  branch: string | null;
  changes: number;
}

/** What the strip shows of a snapshot; a failure shows no branch and no count. */
export async function readStripGit(folder: string): Promise<StripGit> {
  try {
    const snap = await native.gitPanelSnapshot({ cwd: folder });
    return {
      branch: snap.status?.branch || snap.repo?.branch || null,
      changes: snap.status?.changedFiles.length ?? 0,
    };
  } catch {
    return { branch: null, changes: 0 };
  }
}

const lastSegment = (path: string) => path.replace(/[/\\]+$/, "").split(/[/\\]/).pop() || path;

export function StatusStrip() {
  const t = useT();
  const live = useChatStore((s) => s.live);
  const folder = live.getCwd() ?? live.getWorkspaceRoot();
  const [git, setGit] = useState<StripGit>({ branch: null, changes: 0 });

  useEffect(() => {
    if (!folder) return;
    let current = true;
    const refresh = () => void readStripGit(folder).then((g) => current && setGit(g));
    refresh();
    const timer = setInterval(refresh, REFRESH_MS);
    window.addEventListener("focus", refresh);
    return () => {
      current = false;
      clearInterval(timer);
      window.removeEventListener("focus", refresh);
    };
  }, [folder]);

  if (!folder) return null;
  const openSourceControl = () => window.dispatchEvent(new CustomEvent(OPEN_SOURCE_CONTROL_EVENT));
  return (
    <div className="flex min-w-0 items-center gap-2 px-2.5 pt-1 text-[11px] text-muted-foreground" data-testid="ai-status-strip">
      <span className="flex min-w-0 items-center gap-1" title={folder}>
        <HugeiconsIcon icon={Folder01Icon} size={12} strokeWidth={1.75} />
        <span className="truncate">{lastSegment(folder)}</span>
      </span>
      {git.branch && (
        <button type="button" className="flex min-w-0 items-center gap-1 hover:text-foreground" title={t("ai.composer.branchTitle")} onClick={openSourceControl}>
          <HugeiconsIcon icon={GitBranchIcon} size={12} strokeWidth={1.75} />
          <span className="truncate">{git.branch}</span>
        </button>
      )}
      {git.changes > 0 && (
        <button type="button" className="shrink-0 text-primary hover:underline" title={t("ai.composer.changesTitle")} onClick={openSourceControl}>
          {git.changes === 1 ? t("ai.composer.changesOne") : t("ai.composer.changesMany", { count: git.changes })}
        </button>
      )}
    </div>
  );
}
