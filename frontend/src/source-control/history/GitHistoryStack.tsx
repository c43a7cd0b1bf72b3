// The history view of a git-history tab: the commits of the branch with their graph, loaded page
// by page as the table scrolls, searchable from the window's find box; a click on a commit shows
// its details and files.
import { Copy01Icon, File01Icon, LinkSquare02Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { memo, type MouseEvent, useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useStore } from "zustand";
import type { CommitFileRef, GitCommitFile, GitCommitSummary } from "../../lib/git-types";
import { native } from "../../lib/native";
import { cn } from "../../lib/utils";
import type { WorkbenchTab } from "../../panes/types";
import { Button, Spinner } from "../../ui";
import { FileIcon } from "../file-icon";
import { baseName, folderPart } from "../panel-model";
import { activeQuery, badgeColor, initials, longDate, matchesQuery, matchRange, shortDate } from "./format";
import { GraphCell, graphWidth, ROW_HEIGHT } from "./GraphCell";
import { HistoryLoader } from "./history-loader";
import { EMPTY_GRAPH, type Graph, graphFor } from "./lane-graph";
import { commitWebUrl, parseRemoteWebUrl, type RemoteWeb, remoteWebLabel } from "./remote-web-url";

/** Pages load while the end of the table is this close. */
export const LOAD_AHEAD_PX = 240;
const POPOVER_WIDTH = 420;
const EDGE = 16;

export type CommitFileArgs = CommitFileRef;

export interface HistorySearch {
  setQuery: (text: string) => void;
  clearQuery: () => void;
}

export interface HistoryViewProps {
  repoRoot: string;
  onOpenCommitFile: (args: CommitFileArgs) => void;
  onSearchHandle?: (handle: HistorySearch | null) => void;
  /** Copies a text to the clipboard. */
  copyText?: (text: string) => Promise<void>;
  /** Opens a web address in the user's browser. */
  openUrl?: (url: string) => Promise<void>;
}

function Marked({ text, query, className }: { text: string; query: string | null; className?: string }) {
  const range = matchRange(text, query);
  if (!range) return <span className={className}>{text}</span>;
  return (
    <span className={className}>
      {text.slice(0, range[0])}
      <mark className="rounded-sm bg-status-modified/40 text-inherit">{text.slice(range[0], range[1])}</mark>
      {text.slice(range[1])}
    </span>
  );
}

const COLS = { sha: 60, subject: 560, author: 140, date: 96, changes: 116 };

interface RowProps {
  commit: GitCommitSummary;
  graph: Graph["rows"][number] | undefined;
  maxLanes: number;
  open: boolean;
  query: string | null;
  graphPx: number;
  onClick: (commit: GitCommitSummary, event: MouseEvent) => void;
}

const CommitRow = memo(function CommitRow({ commit, graph, maxLanes, open, query, graphPx, onClick }: RowProps) {
  const name = commit.author.trim() === "" ? "Unknown" : commit.author;
  return (
    <div
      role="row"
      data-testid="history-row"
      data-sha={commit.sha}
      aria-selected={open}
      onClick={(e) => onClick(commit, e)}
      className="flex h-8 cursor-default items-center text-xs hover:bg-accent/50 aria-selected:bg-accent"
    >
      <div style={{ width: graphPx }} className="shrink-0 pl-1">
        {graph && <GraphCell row={graph} maxLaneCount={maxLanes} open={open} />}
      </div>
      <div style={{ width: COLS.sha }} className="shrink-0 font-mono text-[11px] text-muted-foreground">
        {commit.shortSha}
      </div>
      <div style={{ maxWidth: COLS.subject }} className="min-w-0 flex-[0_1_560px] truncate">
        {commit.subject === "" ? <span className="text-muted-foreground">(no subject)</span> : <Marked text={commit.subject} query={query} />}
      </div>
      <div className="min-w-3 flex-1" />
      <div style={{ minWidth: COLS.author }} className="flex w-40 shrink-0 items-center gap-1.5 truncate" title={commit.authorEmail || name}>
        <span
          className="grid size-4 shrink-0 place-items-center rounded-sm text-[8px] font-semibold text-black/80"
          style={{ backgroundColor: badgeColor(commit.authorEmail, commit.author) }}
        >
          {initials(commit.author)}
        </span>
        <Marked text={name} query={commit.author.trim() === "" ? null : query} className="truncate" />
      </div>
      <div style={{ width: COLS.date }} className="shrink-0 font-mono text-[11px] whitespace-pre text-muted-foreground">
        {shortDate(commit.timestampSecs)}
      </div>
      <div style={{ width: COLS.changes }} className="flex shrink-0 items-center gap-1 pr-3 font-mono text-[11px] text-muted-foreground">
        {commit.filesChanged === 0 ? (
          "—"
        ) : (
          <>
            <span className="inline-flex items-center gap-0.5" title={`${commit.filesChanged} ${commit.filesChanged === 1 ? "file" : "files"} changed`}>
              {commit.filesChanged}
              <HugeiconsIcon icon={File01Icon} size={11} aria-hidden />
            </span>
            {commit.insertions + commit.deletions > 0 && <span>·</span>}
            {commit.insertions > 0 && <span className="text-status-added-foreground">+{commit.insertions}</span>}
            {commit.deletions > 0 && <span className="text-status-removed-foreground">−{commit.deletions}</span>}
          </>
        )}
      </div>
    </div>
  );
});

const STATUS_COLOR: Record<string, string> = {
  A: "text-status-added-foreground",
  M: "text-status-modified-foreground",
  D: "text-status-removed-foreground",
  R: "text-status-renamed-foreground",
  C: "text-status-renamed-foreground",
};

interface PopoverProps {
  commit: GitCommitSummary;
  anchor: { top: number; left: number };
  loader: HistoryLoader;
  remote: RemoteWeb | null;
  repoRoot: string;
  onClose: () => void;
  onOpenFile: (file: GitCommitFile) => void;
  copyText?: (text: string) => Promise<void>;
  openUrl?: (url: string) => Promise<void>;
}

function CommitPopover({ commit, anchor, loader, remote, onClose, onOpenFile, copyText, openUrl }: PopoverProps) {
  const entry = useStore(loader.store, (s) => s.files.get(commit.sha));
  const [copied, setCopied] = useState(false);
  const box = useRef<HTMLDivElement | null>(null);
  const [top, setTop] = useState(anchor.top + 4);

  useLayoutEffect(() => {
    const height = box.current?.offsetHeight ?? 0;
    setTop(Math.max(EDGE, Math.min(anchor.top + 4, window.innerHeight - EDGE - height)));
  }, [anchor.top, entry]);

  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 1_100);
    return () => clearTimeout(t);
  }, [copied]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    const onDown = (e: PointerEvent) => {
      const target = e.target as Node | null;
      if (box.current && target && !box.current.contains(target) && !(target as HTMLElement).closest?.('[data-testid="history-row"]')) onClose();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("pointerdown", onDown, true);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("pointerdown", onDown, true);
    };
  }, [onClose]);

  const files = entry?.state === "loaded" ? entry.files : null;
  return (
    <div
      ref={box}
      role="dialog"
      data-testid="history-popover"
      style={{ top, left: anchor.left, width: POPOVER_WIDTH, maxHeight: "60vh" }}
      className="tavro-pill-in fixed z-50 flex flex-col overflow-hidden rounded-lg border border-border bg-popover text-xs text-popover-foreground shadow-lg"
    >
      <div className="flex flex-col gap-1 border-b border-border p-3">
        <div className="flex items-start gap-2">
          <span className="font-mono text-[11px] text-muted-foreground">{commit.shortSha}</span>
          <span className="min-w-0 flex-1 font-medium break-words">{commit.subject === "" ? "(no subject)" : commit.subject}</span>
        </div>
        <div className="text-muted-foreground">
          {commit.author.trim() === "" ? "Unknown" : commit.author}
          {commit.authorEmail !== "" && ` · ${commit.authorEmail}`}
          {` · ${longDate(commit.timestampSecs)}`}
        </div>
        <div className="mt-1 flex gap-2">
          <Button
            size="xs"
            variant="outline"
            onClick={() => {
              void copyText?.(commit.sha);
              setCopied(true);
            }}
          >
            <HugeiconsIcon icon={Copy01Icon} />
            {copied ? "Copied" : "Copy SHA"}
          </Button>
          {remote && (
            <Button
              size="xs"
              variant="outline"
              onClick={() => void openUrl?.(commitWebUrl(remote, commit.sha)).catch((e: unknown) => console.error("[tavro] open commit link failed:", e))}
            >
              <HugeiconsIcon icon={LinkSquare02Icon} />
              {remoteWebLabel(remote)}
            </Button>
          )}
        </div>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto p-1">
        {(!entry || entry.state === "loading") && (
          <p className="flex items-center gap-2 p-2 text-muted-foreground">
            <Spinner className="size-3.5" /> Loading files…
          </p>
        )}
        {entry?.state === "error" && (
          <div className="flex items-center gap-2 p-2">
            <span className="min-w-0 flex-1 break-words text-destructive">{entry.message}</span>
            <Button size="xs" variant="outline" onClick={() => void loader.loadFiles(commit.sha)}>
              Retry
            </Button>
          </div>
        )}
        {files && files.length === 0 && <p className="p-2 text-muted-foreground">No file changes.</p>}
        {files && files.length > 0 && (
          <>
            <p className="px-2 py-1 text-[11px] font-medium text-muted-foreground">
              Files <span className="opacity-70">{files.length}</span>
            </p>
            {files.map((f) => (
              <button
                key={`${f.originalPath ?? ""}>${f.path}`}
                type="button"
                data-testid="history-file"
                data-path={f.path}
                onClick={() => onOpenFile(f)}
                className="flex w-full items-center gap-2 rounded-md px-2 py-1 text-left hover:bg-accent"
              >
                <FileIcon name={f.path} className="shrink-0 text-muted-foreground" />
                <span className="shrink-0">{baseName(f.path)}</span>
                <span className="min-w-0 flex-1 truncate text-[11px] text-muted-foreground">{folderPart(f.path)}</span>
                <span className="shrink-0 font-mono text-[11px]">
                  {f.isBinary ? (
                    <span className="text-muted-foreground">binary</span>
                  ) : (
                    <>
                      {f.added > 0 && <span className="text-status-added-foreground">+{f.added}</span>}{" "}
                      {f.removed > 0 && <span className="text-status-removed-foreground">−{f.removed}</span>}
                    </>
                  )}
                </span>
                <span className={cn("w-3 shrink-0 text-center font-mono font-semibold", STATUS_COLOR[f.status.toUpperCase()] ?? "text-muted-foreground")} title={f.statusLabel}>
                  {f.status.toUpperCase()}
                </span>
              </button>
            ))}
          </>
        )}
      </div>
    </div>
  );
}

export function HistoryView({ repoRoot, onOpenCommitFile, onSearchHandle, copyText, openUrl }: HistoryViewProps) {
  const [loader] = useState(() => new HistoryLoader(repoRoot));
  const { commits, load, error, ended } = useStore(loader.store);
  const [rawQuery, setRawQuery] = useState("");
  const query = activeQuery(useDeferredValue(rawQuery));
  const [popover, setPopover] = useState<{ sha: string; top: number; left: number } | null>(null);
  const [remote, setRemote] = useState<RemoteWeb | null>(null);
  const scroller = useRef<HTMLDivElement | null>(null);
  const graphRef = useRef<Graph>(EMPTY_GRAPH);

  useEffect(() => {
    void loader.loadFirst();
  }, [loader]);

  useEffect(() => {
    let live = true;
    setRemote(null);
    native
      .gitRemoteUrl({ repoRoot })
      .then((url) => live && setRemote(parseRemoteWebUrl(url)))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [repoRoot]);

  useEffect(() => {
    onSearchHandle?.({ setQuery: setRawQuery, clearQuery: () => setRawQuery("") });
    return () => onSearchHandle?.(null);
  }, [onSearchHandle]);

  const graph = useMemo(() => {
    graphRef.current = graphFor(graphRef.current, commits);
    return graphRef.current;
  }, [commits]);
  const graphRows = useMemo(() => new Map(graph.rows.map((r) => [r.sha, r])), [graph]);
  const maxLanes = useMemo(() => graph.rows.reduce((m, r) => Math.max(m, r.laneCount), 1), [graph]);
  const graphPx = Math.max(96, graphWidth(maxLanes) + 8);

  const shown = useMemo(() => (query ? commits.filter((c) => matchesQuery(c, query)) : commits), [commits, query]);

  const virtualizer = useVirtualizer({
    count: shown.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 8,
  });

  // A list that does not fill the view loads one more page.
  useEffect(() => {
    const el = scroller.current;
    if (!el || query) return;
    if (el.scrollHeight - el.clientHeight > LOAD_AHEAD_PX) return;
    const t = setTimeout(() => void loader.loadMore(), 0);
    return () => clearTimeout(t);
  }, [commits, query, loader]);

  const onScroll = () => {
    setPopover(null);
    const el = scroller.current;
    if (!el || query) return;
    if (el.scrollHeight - el.scrollTop - el.clientHeight < LOAD_AHEAD_PX) void loader.loadMore();
  };

  const onRowClick = useCallback(
    (commit: GitCommitSummary, event: MouseEvent) => {
      setPopover((open) => {
        if (open?.sha === commit.sha) return null;
        const left = Math.max(EDGE, Math.min(event.clientX, window.innerWidth - POPOVER_WIDTH - EDGE));
        return { sha: commit.sha, top: event.clientY, left };
      });
      void loader.loadFiles(commit.sha);
    },
    [loader],
  );

  const openCommit = popover ? commits.find((c) => c.sha === popover.sha) : undefined;
  const closePopover = useCallback(() => setPopover(null), []);

  if (commits.length === 0) {
    if (load === "initial" || (load === "idle" && !ended)) {
      return (
        <div className="flex h-full items-center justify-center gap-2 text-xs text-muted-foreground" data-testid="history-loading">
          <Spinner /> Loading commits…
        </div>
      );
    }
    if (load === "error") {
      return (
        <div className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center text-xs" data-testid="history-error">
          <p className="font-medium">Could not load history</p>
          <p className="break-words text-muted-foreground">{error ?? "Unknown error"}</p>
          <Button size="xs" variant="outline" onClick={() => void loader.loadFirst()}>
            Retry
          </Button>
        </div>
      );
    }
    return (
      <div className="flex h-full flex-col items-center justify-center gap-1 text-xs" data-testid="history-empty">
        <p className="font-medium">No commits yet</p>
        <p className="text-muted-foreground">This branch has no commits.</p>
      </div>
    );
  }

  return (
    <div className="flex h-full min-h-0 flex-col bg-background" data-testid="history-view" role="table" aria-label="Commit history">
      <div role="row" className="flex h-6 shrink-0 items-center border-b border-border text-[11px] font-medium text-muted-foreground">
        <div style={{ width: graphPx }} className="shrink-0 pl-2" />
        <div style={{ width: COLS.sha }} className="shrink-0">
          SHA
        </div>
        <div className="min-w-0 flex-[0_1_560px]">Subject</div>
        <div className="min-w-3 flex-1" />
        <div style={{ minWidth: COLS.author }} className="w-40 shrink-0">
          Author
        </div>
        <div style={{ width: COLS.date }} className="shrink-0">
          Date
        </div>
        <div style={{ width: COLS.changes }} className="shrink-0">
          Changes
        </div>
      </div>
      <div ref={scroller} onScroll={onScroll} className="min-h-0 flex-1 overflow-y-auto" data-testid="history-scroller">
        <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
          {virtualizer.getVirtualItems().map((v) => {
            const commit = shown[v.index];
            if (!commit) return null;
            return (
              <div key={commit.sha} style={{ position: "absolute", top: 0, left: 0, right: 0, transform: `translateY(${v.start}px)` }}>
                <CommitRow
                  commit={commit}
                  graph={query ? undefined : graphRows.get(commit.sha)}
                  maxLanes={maxLanes}
                  open={popover?.sha === commit.sha}
                  query={query}
                  graphPx={graphPx}
                  onClick={onRowClick}
                />
              </div>
            );
          })}
        </div>
        <div className="flex h-10 items-center justify-center gap-2 text-[11px] text-muted-foreground" data-testid="history-footer">
          {load === "more" && (
            <>
              <Spinner className="size-3.5" /> Loading more…
            </>
          )}
          {load === "error" && (
            <>
              <span className="text-destructive">{error ?? "Failed to load more"}</span>
              <Button size="xs" variant="outline" onClick={() => void loader.retryMore()}>
                Retry
              </Button>
            </>
          )}
          {load === "idle" && ended && !query && "End of history"}
        </div>
      </div>
      {openCommit && popover && (
        <CommitPopover
          commit={openCommit}
          anchor={popover}
          loader={loader}
          remote={remote}
          repoRoot={repoRoot}
          onClose={closePopover}
          copyText={copyText}
          openUrl={openUrl}
          onOpenFile={(file) => {
            setPopover(null);
            onOpenCommitFile({
              repoRoot,
              sha: openCommit.sha,
              shortSha: openCommit.shortSha,
              subject: openCommit.subject,
              path: file.path,
              originalPath: file.originalPath,
            });
          }}
        />
      )}
    </div>
  );
}

export interface GitHistoryStackProps {
  tabs: readonly WorkbenchTab[];
  activeId: number;
  onOpenCommitFile: (args: CommitFileArgs) => void;
  onSearchHandle?: (handle: HistorySearch | null) => void;
  copyText?: (text: string) => Promise<void>;
  openUrl?: (url: string) => Promise<void>;
}

export function GitHistoryStack({ tabs, activeId, ...rest }: GitHistoryStackProps) {
  const tab = tabs.find((t) => t.id === activeId);
  if (tab?.kind !== "git-history") return null;
  return <HistoryView key={`${tab.id}:${tab.repoRoot}`} repoRoot={tab.repoRoot} {...rest} />;
}
