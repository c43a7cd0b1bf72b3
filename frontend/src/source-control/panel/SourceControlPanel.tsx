// The source-control view of the sidebar: the repository's state, the commit box, the changed
// files and the actions on them. It renders the window's `useSourceControl` state and keeps its
// own commit message, selection and feedback while it is mounted.
import {
  ArrowDown01Icon,
  ArrowUp01Icon,
  Clock01Icon,
  Download01Icon,
  RefreshIcon,
  SparklesIcon,
  StopIcon,
} from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { type KeyboardEvent, type ReactNode, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import { translateNow, useT } from "../../i18n";
import { onFsChanged } from "../../lib/fs-changed";
import { native } from "../../lib/native";
import { isMac } from "../../lib/platform";
import { prefsStore } from "../../lib/prefs";
import { cn } from "../../lib/utils";
import { Button, keyboardStaysWithWork, SimpleTooltip, Spinner } from "../../ui";
import { ConfirmDialog } from "../../ui/alert-dialog";
import { commitModel } from "../commit-model";
import { dropRepo } from "../diff/diff-cache";
import { type OpenDiffArgs, PanelController } from "../panel-controller";
import {
  checkSelection,
  conflictCount,
  entryGroups,
  fetchButton,
  type FileRow,
  fileRows,
  headerCheckState,
  isUnder,
  nextPanelView,
  type PanelView,
  primaryButton,
  pullButton,
  stagedCountText,
  type Text,
  textKey,
  truncationText,
} from "../panel-model";
import type { SourceControl } from "../source-control-store";
import { BackupFooter, BackupPrompt, useGitBackup } from "./Backup";
import { BranchMenu } from "./BranchMenu";
import { FileList, type Tx } from "./FileList";
import { MergeBanner } from "./MergeBanner";

/** A change event under the repository refreshes once this long after the last one. */
export const FS_CHANGE_DELAY_MS = 300;
/** The refresh icon keeps turning this long after the refresh settled. */
export const SPIN_TAIL_MS = 450;
export const FEEDBACK_SHOWN_MS = 3_600;
export const FEEDBACK_GONE_MS = 3_900;

export interface SourceControlPanelProps {
  open: boolean;
  sourceControl: SourceControl;
  onOpenDiff: (args: OpenDiffArgs) => void;
  onOpenGitGraph: () => void;
  onOpenFile: (path: string) => void;
  onNavigateToPath: (folder: string) => void;
  /** Opens a web address in the user's browser. */
  onOpenUrl?: (url: string) => void;
}

const COMMIT_SHORTCUT = isMac ? "⌘↩" : "Ctrl+Enter";
const GENERATE_SHORTCUT = isMac ? "⌘G" : "Ctrl+G";

/** Feedback shown for a while: the newest value replaces the one before and restarts the clock. */
function useFeedback(value: { text: string; error: boolean } | null) {
  const [shown, setShown] = useState<{ text: string; error: boolean; fading: boolean } | null>(null);
  const key = value ? `${value.error ? "e" : "m"}:${value.text}` : "";
  // The key stands for the value: a new text restarts the clock.
  useEffect(() => {
    if (!value) {
      setShown(null);
      return;
    }
    setShown({ ...value, fading: false });
    const fade = setTimeout(() => setShown((s) => (s ? { ...s, fading: true } : s)), FEEDBACK_SHOWN_MS);
    const gone = setTimeout(() => setShown(null), FEEDBACK_GONE_MS);
    return () => {
      clearTimeout(fade);
      clearTimeout(gone);
    };
  }, [key]);
  return shown;
}

export function SourceControlPanel(props: SourceControlPanelProps) {
  const { open, sourceControl: sc } = props;
  const t = useT();
  const plain = prefsStore((s) => s.gitPlainLanguage);
  const tx = useCallback<Tx>((key, params) => t(textKey(key, plain), params), [t, plain]);
  const text = useCallback((x: Text) => tx(x.key, x.params), [tx]);

  const latest = useRef(props);
  latest.current = props;
  const [controller] = useState(
    () =>
      new PanelController({
        sourceControl: () => latest.current.sourceControl,
        onOpenDiff: (args) => latest.current.onOpenDiff(args),
        unknownError: () => translateNow("sourceControl.error.unknown"),
      }),
  );
  useEffect(() => () => controller.dispose(), [controller]);
  const ps = useStore(controller.store);
  const actionBusy = ps.ownBusy ?? sc.busyAction;
  // What decides whether the model can write the message: re-render when any of it changes.
  commitModel().useWatch();
  prefsStore(
    useShallow((s) => [s.ollamaModelId, s.openaiCompatibleBaseURL, s.openaiCompatibleModelId, s.openrouterModelId, s.customEndpoints]),
  );

  // The panel's own copy of the repository and its status.
  const [view, setView] = useState<PanelView>(() => nextPanelView(open, sc, { panelState: "loading", repo: null, status: null }));
  useEffect(() => {
    setView((prev) => nextPanelView(open, sc, prev));
  }, [open, sc.repo, sc.status, sc.hasRepo, sc.isLoading, sc.localError]);
  const { repo, status, panelState } = view;
  const repoRoot = repo?.repoRoot ?? null;

  useEffect(() => {
    controller.setSelected(checkSelection(controller.state.selected, panelState === "ready" ? (status?.changedFiles ?? null) : null));
  }, [controller, status, panelState]);

  // Files changed on disk under the repository (not inside .git) refresh the list. The whole
  // working tree is watched meanwhile, so a file a running program writes in a folder no view
  // shows is heard of too.
  useEffect(() => {
    if (!open || !repoRoot) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let stop: (() => void) | null = null;
    let live = true;
    void native.fsWatchTreeAdd({ root: repoRoot }).catch(() => {
      // Without it the list still follows the folders the views show, terminals and focus.
    });
    void onFsChanged((paths) => {
      const hit = paths.some((p) => isUnder(p, repoRoot) && p !== repoRoot && !p.includes("/.git/"));
      if (!hit) return;
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        void latest.current.sourceControl.refresh().catch(() => {});
      }, FS_CHANGE_DELAY_MS);
    })
      .then((unlisten) => {
        if (live) stop = unlisten;
        else unlisten();
      })
      .catch(() => {});
    return () => {
      live = false;
      if (timer !== null) clearTimeout(timer);
      stop?.();
      void native.fsWatchTreeRemove({ root: repoRoot }).catch(() => {});
    };
  }, [open, repoRoot]);

  const [spinning, setSpinning] = useState(false);
  const spinTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (spinTimer.current !== null) clearTimeout(spinTimer.current);
  }, []);
  const manualRefresh = useCallback(() => {
    const current = latest.current.sourceControl;
    if (current.repo) dropRepo(current.repo.repoRoot);
    setSpinning(true);
    if (spinTimer.current !== null) clearTimeout(spinTimer.current);
    void current
      .refresh()
      .catch(() => {})
      .finally(() => {
        spinTimer.current = setTimeout(() => setSpinning(false), SPIN_TAIL_MS);
      });
  }, []);

  const files = panelState === "ready" ? (status?.changedFiles ?? []) : [];
  const rows = useMemo(() => fileRows(files), [files]);
  const groups = useMemo(() => entryGroups(files), [files]);
  const stagedCount = groups.staged.length;
  const conflicts = conflictCount(files);
  const merge = panelState === "ready" ? (status?.merge ?? null) : null;
  const truncated = panelState === "ready" ? truncationText(status) : null;
  const headerCheck = headerCheckState(rows);
  const upstream = sc.upstream;
  const buttons = { status, upstream, ahead: sc.ahead, behind: sc.behind, actionBusy };
  const primary = primaryButton({ ...buttons, stagedCount, conflicts, message: ps.commitMessage, shortcut: COMMIT_SHORTCUT });
  const backup = useGitBackup(panelState === "ready" ? repoRoot : null, upstream, sc.ahead);

  const feedbackValue = ps.actionError
    ? { text: ps.actionError, error: true }
    : sc.lastRemoteError
      ? { text: sc.lastRemoteError, error: true }
      : ps.actionMessage
        ? { text: text(ps.actionMessage), error: false }
        : null;
  const feedback = useFeedback(feedbackValue);

  const onToggle = useCallback((row: FileRow) => void controller.toggleFile(row), [controller]);
  const onSelect = useCallback((row: FileRow) => controller.select(row), [controller]);
  const onDiscard = useCallback(
    (row: FileRow) => {
      const entry = groups.unstaged.find((e) => e.path === row.path && !e.conflicted);
      if (entry) controller.requestDiscard({ scope: "single", entry });
    },
    [controller, groups],
  );
  const onOpenFile = useCallback((path: string) => latest.current.onOpenFile(path), []);

  if (panelState === "closed") return null;

  const header = (
    <div className="flex h-10 shrink-0 items-center gap-1 border-b border-sidebar-border px-2" {...keyboardStaysWithWork}>
      {repoRoot && status ? (
        <BranchMenu
          repoRoot={repoRoot}
          label={status.isDetached ? t("sourceControl.detached") : status.branch}
          disabled={actionBusy !== null}
          onCheckedOut={manualRefresh}
          onNavigateToPath={(folder) => latest.current.onNavigateToPath(folder)}
        />
      ) : (
        <span className="px-1.5 text-xs font-medium">{t("sourceControl.title")}</span>
      )}
      {sc.ahead > 0 && (
        <span className="inline-flex items-center text-[11px] text-muted-foreground" data-testid="scm-ahead">
          <HugeiconsIcon icon={ArrowUp01Icon} size={12} aria-hidden />
          {sc.ahead}
        </span>
      )}
      {sc.behind > 0 && (
        <span className="inline-flex items-center text-[11px] text-muted-foreground" data-testid="scm-behind">
          <HugeiconsIcon icon={ArrowDown01Icon} size={12} aria-hidden />
          {sc.behind}
        </span>
      )}
      {status?.isDetached && <span className="rounded bg-muted px-1 text-[10px] text-muted-foreground">{t("sourceControl.detached")}</span>}
      <span className="flex-1" />
      {(
        [
          ["fetch", fetchButton(buttons), Download01Icon],
          ["pull", pullButton(buttons), ArrowDown01Icon],
        ] as const
      ).map(([action, state, icon]) => (
        <SimpleTooltip key={action} content={text(state.label)}>
          <Button
            size="icon-xs"
            variant="ghost"
            aria-label={text(state.label)}
            data-testid={`scm-${action}`}
            disabled={!state.enabled}
            onClick={() => void sc.runRemoteAction(action)}
          >
            {sc.busyAction === action ? <Spinner className="size-3.5" /> : <HugeiconsIcon icon={icon} />}
          </Button>
        </SimpleTooltip>
      ))}
      <SimpleTooltip content={t("sourceControl.header.refresh")}>
        <Button
          size="icon-xs"
          variant="ghost"
          aria-label={t("sourceControl.header.refresh")}
          data-testid="scm-refresh"
          disabled={panelState === "loading" || actionBusy !== null}
          onClick={manualRefresh}
        >
          <HugeiconsIcon icon={RefreshIcon} className={cn(spinning && "animate-spin")} />
        </Button>
      </SimpleTooltip>
    </div>
  );

  let body: ReactNode;
  if (panelState === "loading") {
    body = (
      <div className="flex flex-1 items-center justify-center gap-2 text-xs text-muted-foreground" data-testid="scm-loading">
        <Spinner />
        {t("sourceControl.loadingRepository")}
      </div>
    );
  } else if (panelState === "error") {
    body = (
      <div className="flex flex-1 flex-col items-center justify-center gap-2 p-4 text-center text-xs" data-testid="scm-error">
        <p className="font-medium">{t("sourceControl.error.title")}</p>
        <p className="break-words text-muted-foreground">{sc.localError ?? t("sourceControl.error.unknown")}</p>
        <Button size="xs" variant="outline" onClick={() => void sc.refresh().catch(() => {})}>
          {t("sourceControl.error.retry")}
        </Button>
      </div>
    );
  } else if (panelState === "no-repo") {
    body = (
      <div className="flex flex-1 flex-col items-center justify-center gap-1.5 p-5 text-center text-xs" data-testid="scm-no-repo">
        <p className="font-medium">{t("sourceControl.noRepository.title")}</p>
        <p className="text-muted-foreground">{t("sourceControl.noRepository.body")}</p>
      </div>
    );
  } else {
    const dot = primary.action === "commit" ? "bg-foreground" : stagedCount > 0 ? "bg-muted-foreground" : "bg-muted-foreground/30";
    const generating = ps.generatingMessage;
    const canGenerate = controller.canGenerateCommitMessage();
    const hintKey = controller.generateCommitMessageHint();
    // Without a usable model the shortcut would do nothing: the hint alone says what is missing.
    const generateLabel = generating
      ? t("sourceControl.generate.stop")
      : hintKey === "sourceControl.generate.connectProvider"
        ? t(hintKey)
        : `${t(hintKey)} (${GENERATE_SHORTCUT})`;
    const commitKeys = (e: KeyboardEvent<HTMLTextAreaElement>) => {
      const mod = isMac ? e.metaKey : e.ctrlKey;
      if (mod && e.key === "Enter") {
        e.preventDefault();
        void controller.commit(stagedCount);
      } else if (mod && !e.shiftKey && !e.altKey && e.key.toLowerCase() === "g") {
        e.preventDefault();
        if (controller.canGenerateCommitMessage()) void controller.generateCommitMessage();
      }
    };
    body = (
      <>
        <div className="flex shrink-0 flex-col gap-2 p-3 pb-2">
          {merge && (
            <MergeBanner
              merge={merge}
              conflicts={conflicts}
              busyKey={actionBusy}
              tx={tx}
              onAbort={() => void controller.mergeAbort()}
              onContinue={() => void controller.mergeContinue()}
            />
          )}
          <div className="relative">
            <textarea
              rows={3}
              data-testid="scm-message"
              data-scm-message
              value={ps.commitMessage}
              onChange={(e) => controller.setMessage(e.target.value)}
              onKeyDown={commitKeys}
              placeholder={tx("commit.placeholder")}
              className="block w-full resize-none rounded-md border border-input bg-background/60 px-2 pt-1.5 pr-7 pb-4 text-xs outline-none placeholder:text-muted-foreground focus-visible:border-ring"
            />
            <span className="pointer-events-none absolute bottom-1 left-2 text-[10px] text-muted-foreground">
              {ps.commitMessage !== "" ? ps.commitMessage.length : tx("commit.shortcutHint", { shortcut: COMMIT_SHORTCUT })}
            </span>
            <SimpleTooltip content={generateLabel}>
              <span className="absolute top-1 right-1">
                <button
                  type="button"
                  disabled={!generating && !canGenerate}
                  aria-label={generateLabel}
                  data-testid="scm-generate"
                  data-state={generating ? "generating" : "idle"}
                  onClick={() => (generating ? controller.cancelGenerateMessage() : void controller.generateCommitMessage())}
                  className="group grid size-5 place-items-center rounded text-muted-foreground hover:bg-accent hover:text-foreground disabled:opacity-50 disabled:hover:bg-transparent"
                >
                  {generating ? (
                    <>
                      <Spinner className="size-3 group-hover:hidden" />
                      <HugeiconsIcon icon={StopIcon} size={13} className="hidden group-hover:block" />
                    </>
                  ) : (
                    <HugeiconsIcon icon={SparklesIcon} size={13} />
                  )}
                </button>
              </span>
            </SimpleTooltip>
          </div>
          <div className="flex items-center gap-1.5 text-[11px]">
            <span className={cn("size-1.5 rounded-full", dot)} />
            <SimpleTooltip content={tx("help.staged")}>
              <span data-testid="scm-staged-count">{text(stagedCountText(stagedCount))}</span>
            </SimpleTooltip>
            <span className="flex-1" />
            <span className="min-w-0 truncate text-muted-foreground">{upstream ?? tx("push.noUpstream")}</span>
          </div>
          <SimpleTooltip
            content={
              <span className="flex flex-col">
                <span>{text(primary.tooltip[0])}</span>
                <span className="text-muted-foreground">{text(primary.tooltip[1])}</span>
              </span>
            }
          >
            {/* A disabled button hears no pointer: the tooltip sits on a wrapper. */}
            <span className="block">
              <Button
                size="sm"
                className="w-full"
                data-testid="scm-primary"
                data-action={primary.action ?? ""}
                disabled={!primary.enabled}
                onClick={() => void controller.primary(stagedCount)}
              >
                {(actionBusy === "commit" || actionBusy === "push") && <Spinner className="size-3.5" />}
                {text(primary.label)}
              </Button>
            </span>
          </SimpleTooltip>
          {feedback && (
            <p
              data-testid="scm-feedback"
              data-kind={feedback.error ? "error" : "message"}
              className={cn(
                "break-words text-[11px] transition-opacity duration-300",
                feedback.error ? "text-destructive" : "text-muted-foreground",
                feedback.fading && "opacity-0",
              )}
            >
              {feedback.text}
            </p>
          )}
        </div>
        <BackupPrompt state={backup.state} />
        {truncated && (
          <p data-testid="scm-truncated" className="shrink-0 px-3 pb-1 text-[11px] text-muted-foreground">
            {text(truncated)}
          </p>
        )}
        {rows.length === 0 ? (
          <div className="flex flex-1 flex-col items-center justify-center gap-1.5 p-5 text-center text-xs" data-testid="scm-clean">
            <p className="font-medium">{tx("clean.title")}</p>
            <p className="text-muted-foreground">{tx("clean.body")}</p>
          </div>
        ) : (
          <FileList
            rows={rows}
            repoRoot={repoRoot ?? ""}
            diverged={sc.ahead > 0 && sc.behind > 0}
            headerCheck={headerCheck}
            busyKey={actionBusy}
            selected={ps.selected}
            tx={tx}
            onToggle={onToggle}
            onToggleAll={() => void controller.toggleAll(headerCheck === "checked", groups)}
            onSelect={onSelect}
            onDiscard={onDiscard}
            onOpenFile={onOpenFile}
            onRefresh={manualRefresh}
          />
        )}
        {(rows.length > 0 || (status?.stashCount ?? 0) > 0) && (
          <div className="flex shrink-0 items-center gap-2 border-t border-sidebar-border px-3 py-1.5">
            {rows.length > 0 && (
              <SimpleTooltip content={tx("setAside.hint")}>
                <Button size="xs" variant="outline" data-testid="scm-stash-push" disabled={actionBusy !== null} onClick={() => void controller.stashPush()}>
                  {tx("setAside.action")}
                </Button>
              </SimpleTooltip>
            )}
            {(status?.stashCount ?? 0) > 0 && (
              <SimpleTooltip content={tx("setAside.bringBackHint")}>
                <Button size="xs" variant="outline" data-testid="scm-stash-pop" disabled={actionBusy !== null} onClick={() => void controller.stashPop()}>
                  {(status?.stashCount ?? 0) > 1 ? tx("setAside.bringBackCount", { count: status?.stashCount ?? 0 }) : tx("setAside.bringBack")}
                </Button>
              </SimpleTooltip>
            )}
          </div>
        )}
        {rows.length > 0 && (
          <details className="shrink-0 border-t border-sidebar-border px-3 py-1.5 text-xs">
            <summary className="cursor-default text-muted-foreground select-none">{tx("advanced.label")}</summary>
            <SimpleTooltip content={tx("advanced.discardAllHint")}>
              <Button
                size="xs"
                variant="ghost"
                className="mt-1 text-destructive"
                data-testid="scm-discard-all"
                disabled={actionBusy !== null}
                onClick={() => controller.requestDiscard({ scope: "all", entries: groups.unstaged.filter((e) => !e.conflicted) })}
              >
                {tx("advanced.discardAll")}
              </Button>
            </SimpleTooltip>
            <p className="text-[11px] text-muted-foreground">{tx("advanced.discardAllHint")}</p>
          </details>
        )}
        <BackupFooter
          state={backup.state}
          remote={backup.remote}
          ahead={sc.ahead}
          busy={actionBusy !== null}
          pushing={actionBusy === "push"}
          onPush={() => void controller.primary(0)}
          onOpenUrl={(url) => latest.current.onOpenUrl?.(url)}
        />
      </>
    );
  }

  const pending = ps.pendingDiscard;
  const unstagedCount = pending?.scope === "all" ? pending.entries.length : 0;
  const discardLabel =
    pending?.scope === "single"
      ? pending.entry.path
      : unstagedCount === 1
        ? tx("discardDialog.unstagedFileOne")
        : tx("discardDialog.unstagedFileMany", { count: unstagedCount });

  return (
    <div data-testid="scm-panel" data-state={panelState} className="flex h-full min-h-0 flex-col text-sidebar-foreground">
      {header}
      {repoRoot && (
        <SimpleTooltip content={t("sourceControl.help.commitGraph")}>
          <button
            type="button"
            data-testid="scm-commit-graph"
            onClick={props.onOpenGitGraph}
            className="flex h-8 shrink-0 items-center gap-2 border-b border-sidebar-border px-3 text-xs text-muted-foreground hover:bg-sidebar-accent hover:text-foreground"
          >
            <HugeiconsIcon icon={Clock01Icon} size={14} aria-hidden />
            {t("sourceControl.commitGraph")}
          </button>
        </SimpleTooltip>
      )}
      <div className="flex min-h-0 flex-1 flex-col">{body}</div>
      <ConfirmDialog
        testId="scm-discard-dialog"
        confirmTestId="scm-discard-confirm"
        open={pending !== null}
        title={tx("discardDialog.title")}
        description={
          pending?.scope === "single" ? tx("discardDialog.bodySingle", { label: discardLabel }) : tx("discardDialog.bodyAll", { label: discardLabel })
        }
        descriptionClassName="break-words"
        cancelLabel={tx("discardDialog.cancel")}
        confirmLabel={tx("discardDialog.confirm")}
        onConfirm={() => void controller.confirmDiscard()}
        onCancel={() => controller.cancelDiscard()}
      />
    </div>
  );
}
