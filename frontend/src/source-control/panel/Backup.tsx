// The backup prompt and footer: whether the repository's "origin" is on GitHub and how much of
// the branch has not reached it yet. Connecting an account is not offered yet; the prompt says so.
import { GithubIcon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useEffect, useRef, useState } from "react";
import { useT } from "../../i18n";
import { native } from "../../lib/native";
import { prefsStore, setGithubBackupPromptDismissed } from "../../lib/prefs";
import { cn } from "../../lib/utils";
import { Button, SimpleTooltip, Spinner } from "../../ui";
import { parseRemoteWebUrl, type RemoteWeb } from "../history/remote-web-url";

export type BackupState = "loading" | "waiting" | "backed-up" | "not-connected";

export const CONNECT_DELAY_MS = 900;

export function useGitBackup(repoRoot: string | null, upstream: string | null, ahead: number): { state: BackupState; remote: RemoteWeb | null } {
  const [remote, setRemote] = useState<{ root: string | null; value: RemoteWeb | null } | null>(null);
  useEffect(() => {
    let live = true;
    setRemote(null);
    if (!repoRoot) return;
    native
      .gitRemoteUrl({ repoRoot })
      .then((url) => parseRemoteWebUrl(url))
      .catch(() => null)
      .then((value) => {
        if (live) setRemote({ root: repoRoot, value });
      });
    return () => {
      live = false;
    };
  }, [repoRoot, upstream]);
  if (!remote || remote.root !== repoRoot) return { state: "loading", remote: null };
  const onGithub = remote.value?.host === "github";
  return { state: onGithub ? (ahead > 0 ? "waiting" : "backed-up") : "not-connected", remote: remote.value };
}

const k = (key: string) => `sourceControl.backup.${key}`;

export function BackupPrompt({ state }: { state: BackupState }) {
  const t = useT();
  const dismissed = prefsStore((s) => s.githubBackupPromptDismissed);
  const [phase, setPhase] = useState<"idle" | "connecting" | "coming-soon">("idle");
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current !== null) clearTimeout(timer.current);
  }, []);
  if (state !== "not-connected" || dismissed) return null;
  const connect = () => {
    setPhase("connecting");
    timer.current = setTimeout(() => setPhase("coming-soon"), CONNECT_DELAY_MS);
  };
  return (
    <div data-testid="scm-backup-prompt" className="mx-3 flex flex-col gap-2 rounded-lg border border-border bg-muted/40 p-2.5 text-xs">
      <SimpleTooltip content={t(k(phase === "coming-soon" ? "comingSoon" : "promptBody"))}>
        <div className="flex items-center gap-2 font-medium">
          <HugeiconsIcon icon={GithubIcon} size={14} aria-hidden />
          <span className="truncate">{t(k("promptTitle"))}</span>
        </div>
      </SimpleTooltip>
      <div className="flex items-center gap-2">
        {phase !== "coming-soon" && (
          <Button size="xs" onClick={connect} disabled={phase === "connecting"}>
            {phase === "connecting" ? (
              <>
                <Spinner className="size-3" label={t(k("connecting"))} />
                {t(k("connecting"))}
              </>
            ) : (
              t(k("backUp"))
            )}
          </Button>
        )}
        <button
          type="button"
          className="min-w-0 truncate text-muted-foreground hover:text-foreground"
          onClick={() => void setGithubBackupPromptDismissed(true)}
        >
          {t(k("skip"))}
        </button>
      </div>
    </div>
  );
}

export interface BackupFooterProps {
  state: BackupState;
  remote: RemoteWeb | null;
  ahead: number;
  busy: boolean;
  pushing: boolean;
  onPush: () => void;
  onOpenUrl: (url: string) => void;
}

export function BackupFooter({ state, remote, ahead, busy, pushing, onPush, onOpenUrl }: BackupFooterProps) {
  const t = useT();
  const dismissed = prefsStore((s) => s.githubBackupPromptDismissed);
  if (state === "loading" || (state === "not-connected" && !dismissed)) return null;
  const text =
    state === "backed-up" ? t(k("backedUp")) : state === "waiting" ? t(k("waiting"), { count: ahead }) : t(k("notConnected"));
  return (
    <div data-testid="scm-backup-footer" className="flex h-9 shrink-0 items-center gap-2 border-t border-sidebar-border px-3 text-xs">
      <HugeiconsIcon icon={GithubIcon} size={14} aria-hidden className="shrink-0" />
      {state !== "not-connected" && (
        <span className={cn("size-1.5 shrink-0 rounded-full", state === "backed-up" ? "bg-status-added" : "bg-status-modified")} />
      )}
      <span className="min-w-0 truncate">{text}</span>
      {remote && (
        <span className="min-w-0 truncate text-muted-foreground">
          {remote.owner}/{remote.repo}
        </span>
      )}
      <span className="min-w-0 flex-1" />
      {state === "backed-up" && remote && (
        <Button size="xs" variant="ghost" className="shrink-0" onClick={() => onOpenUrl(remote.baseUrl)}>
          {t(k("manage"))}
        </Button>
      )}
      {state === "waiting" && (
        <Button size="xs" variant="outline" className="shrink-0" disabled={busy} onClick={onPush}>
          {pushing ? (
            <>
              <Spinner className="size-3" label={t(k("syncing"))} />
              {t(k("syncing"))}
            </>
          ) : (
            t(k("backUp"))
          )}
        </Button>
      )}
      {state === "not-connected" && (
        <Button size="xs" variant="outline" className="shrink-0" onClick={() => void setGithubBackupPromptDismissed(false)}>
          {t(k("backUp"))}
        </Button>
      )}
    </div>
  );
}
