// The changed files: a keyboard-driven list box drawn with a virtual list, so that thousands of
// changes cost no more than a screenful of rows.
import { Delete02Icon, File01Icon, GitCompareIcon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { type KeyboardEvent, memo, useEffect, useMemo, useRef, useState } from "react";
import { isMac } from "../../lib/platform";
import { cn } from "../../lib/utils";
import { copyText, revealPath } from "../../lib/path-actions";
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuSeparator, ContextMenuTrigger } from "../../ui/menu";
import { SimpleTooltip, Spinner } from "../../ui";
import { FileIcon } from "../file-icon";
import { absolutePath, baseName, CONFLICT_CODE, type CheckState, type FileRow, folderPart, rowHelpKey, type Selection } from "../panel-model";

export const ROW_HEIGHT = { banner: 32, header: 30, file: 30 } as const;
const OVERSCAN = 12;

type Item = { kind: "banner" } | { kind: "header" } | { kind: "file"; row: FileRow };

const BAR_CLASS: Record<string, string> = {
  A: "bg-status-added",
  U: "bg-status-untracked",
  M: "bg-status-modified",
  D: "bg-status-removed",
  R: "bg-status-renamed",
  [CONFLICT_CODE]: "bg-destructive",
};

export function badgeKey(code: string): string {
  if (code === CONFLICT_CODE) return "badge.conflict";
  if (code === "A" || code === "U") return "badge.new";
  if (code === "D") return "badge.removed";
  if (code === "R") return "badge.renamed";
  return "badge.edited";
}

export type Tx = (key: string, params?: Record<string, string | number>) => string;

export interface FileListProps {
  rows: FileRow[];
  repoRoot: string;
  diverged: boolean;
  headerCheck: CheckState;
  busyKey: string | null;
  selected: Selection | null;
  tx: Tx;
  onToggle: (row: FileRow) => void;
  onToggleAll: () => void;
  onSelect: (row: FileRow) => void;
  onDiscard: (row: FileRow) => void;
  onOpenFile: (absolute: string) => void;
  onRefresh: () => void;
}

function Check({ state, label, disabled, onClick }: { state: CheckState; label: string; disabled: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      role="checkbox"
      aria-checked={state === "indeterminate" ? "mixed" : state === "checked"}
      aria-label={label}
      data-testid="scm-check"
      disabled={disabled}
      tabIndex={-1}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
      className={cn(
        "grid size-3.5 shrink-0 place-items-center rounded-[3px] border border-muted-foreground/60 text-[10px] leading-none",
        state !== "unchecked" && "border-primary bg-primary text-primary-foreground",
        "disabled:opacity-50",
      )}
    >
      {state === "checked" ? "✓" : state === "indeterminate" ? "–" : ""}
    </button>
  );
}

interface RowProps {
  row: FileRow;
  repoRoot: string;
  selected: boolean;
  focused: boolean;
  busyKey: string | null;
  tx: Tx;
  onToggle: (row: FileRow) => void;
  onSelect: (row: FileRow) => void;
  onDiscard: (row: FileRow) => void;
  onOpenFile: (absolute: string) => void;
}

const FileRowView = memo(function FileRowView({ row, repoRoot, selected, focused, busyKey, tx, onToggle, onSelect, onDiscard, onOpenFile }: RowProps) {
  const busy = busyKey !== null;
  const absolute = absolutePath(repoRoot, row.path);
  const toggling = busyKey === `stage:${row.path}` || busyKey === `unstage:${row.path}`;
  const discarding = busyKey === `discard:${row.path}`;
  const deleted = row.statusCode === "D";
  const folder = folderPart(row.path);
  const iconButton = "grid size-5 place-items-center rounded text-muted-foreground hover:bg-sidebar-accent hover:text-foreground disabled:opacity-50";
  return (
    <ContextMenu>
      <ContextMenuTrigger asChild>
        <div
          role="option"
          aria-selected={selected}
          data-testid="scm-file-row"
          data-path={row.path}
          data-status={row.statusCode}
          data-focused={focused || undefined}
          title={tx(rowHelpKey(row))}
          onClick={() => onSelect(row)}
          className={cn(
            "group relative flex h-[30px] cursor-default items-center gap-2 pr-2 pl-3 text-xs",
            "hover:bg-sidebar-accent/60 aria-selected:bg-sidebar-accent",
            focused && "ring-1 ring-ring/60 ring-inset",
          )}
        >
          <span className={cn("absolute top-1.5 bottom-1.5 left-1 w-0.5 rounded-full", BAR_CLASS[row.statusCode] ?? "bg-muted-foreground/50")} />
          <FileIcon name={row.path} className="shrink-0 text-muted-foreground" />
          <span className="min-w-0 flex-1 truncate">
            <span className={cn(deleted && "line-through opacity-70")}>{baseName(row.path)}</span>
            <span className="ml-1.5 text-[11px] text-muted-foreground">
              {row.originalPath ? `${row.originalPath} → ${row.path}` : folder}
            </span>
          </span>
          <span
            data-testid="scm-badge"
            className={cn(
              "shrink-0 rounded px-1 text-[10px] group-hover:hidden group-aria-selected:hidden",
              row.conflicted ? "bg-destructive/10 font-medium text-destructive" : "bg-muted text-muted-foreground",
            )}
          >
            {tx(badgeKey(row.statusCode))}
          </span>
          <span className={cn("hidden shrink-0 items-center gap-0.5 group-hover:flex group-aria-selected:flex", focused && "flex")}>
            <SimpleTooltip content={tx("entry.openDiff")}>
              <button type="button" className={iconButton} disabled={busy} aria-label={tx("entry.openDiff")} onClick={(e) => (e.stopPropagation(), onSelect(row))}>
                <HugeiconsIcon icon={GitCompareIcon} size={13} />
              </button>
            </SimpleTooltip>
            {!deleted && (
              <SimpleTooltip content={tx("entry.openFile")}>
                <button type="button" className={iconButton} disabled={busy} aria-label={tx("entry.openFile")} onClick={(e) => (e.stopPropagation(), onOpenFile(absolute))}>
                  <HugeiconsIcon icon={File01Icon} size={13} />
                </button>
              </SimpleTooltip>
            )}
            {row.unstaged && !row.conflicted && (
              <SimpleTooltip content={tx("entry.discard", { path: row.path })}>
                <button
                  type="button"
                  data-testid="scm-discard"
                  className={iconButton}
                  disabled={busy}
                  aria-label={tx("entry.discard", { path: row.path })}
                  onClick={(e) => (e.stopPropagation(), onDiscard(row))}
                >
                  {discarding ? <Spinner className="size-3" /> : <HugeiconsIcon icon={Delete02Icon} size={13} />}
                </button>
              </SimpleTooltip>
            )}
          </span>
          {toggling ? (
            <Spinner className="size-3.5" />
          ) : (
            <Check
              state={row.checkState}
              label={tx(row.conflicted ? "entry.markResolved" : "entry.stage", { path: row.path })}
              disabled={busy}
              onClick={() => onToggle(row)}
            />
          )}
        </div>
      </ContextMenuTrigger>
      <ContextMenuContent>
        <ContextMenuItem onSelect={() => onSelect(row)}>{tx("entry.openDiff")}</ContextMenuItem>
        {!deleted && <ContextMenuItem onSelect={() => onOpenFile(absolute)}>{tx("entry.openFile")}</ContextMenuItem>}
        <ContextMenuSeparator />
        <ContextMenuItem disabled={busy} onSelect={() => onToggle(row)}>
          {tx(row.conflicted ? "entry.markResolvedAction" : row.checkState === "checked" ? "entry.unstageAction" : "entry.stageAction")}
        </ContextMenuItem>
        {row.unstaged && !row.conflicted && (
          <ContextMenuItem variant="destructive" disabled={busy} onSelect={() => onDiscard(row)}>
            {tx("entry.discardChanges")}
          </ContextMenuItem>
        )}
        <ContextMenuSeparator />
        <ContextMenuItem onSelect={() => void copyText(row.path)}>{tx("entry.copyRelativePath")}</ContextMenuItem>
        <ContextMenuItem onSelect={() => void copyText(absolute)}>{tx("entry.copyAbsolutePath")}</ContextMenuItem>
        {!deleted && (
          <>
            <ContextMenuSeparator />
            <ContextMenuItem onSelect={() => void revealPath(absolute)}>{tx(isMac ? "entry.revealFinder" : "entry.revealFileManager")}</ContextMenuItem>
          </>
        )}
      </ContextMenuContent>
    </ContextMenu>
  );
});

function isTextTarget(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && (target.tagName === "TEXTAREA" || target.tagName === "INPUT" || target.tagName === "BUTTON");
}

export function FileList(props: FileListProps) {
  const { rows, repoRoot, diverged, headerCheck, busyKey, selected, tx } = props;
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const [focusPath, setFocusPath] = useState<string | null>(null);

  const items = useMemo<Item[]>(
    () => [...(diverged ? [{ kind: "banner" } as const] : []), { kind: "header" } as const, ...rows.map((row) => ({ kind: "file", row }) as const)],
    [diverged, rows],
  );
  const firstFile = diverged ? 2 : 1;

  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: (i) => ROW_HEIGHT[items[i]?.kind ?? "file"],
    overscan: OVERSCAN,
  });

  // The focus leaves with its row.
  useEffect(() => {
    if (focusPath !== null && !rows.some((r) => r.path === focusPath)) setFocusPath(null);
  }, [rows, focusPath]);

  const focusedIndex = focusPath === null ? -1 : rows.findIndex((r) => r.path === focusPath);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (isTextTarget(e.target)) return;
    const mod = isMac ? e.metaKey : e.ctrlKey;
    if (mod && (e.key === "r" || e.key === "R")) {
      e.preventDefault();
      props.onRefresh();
      return;
    }
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      if (rows.length === 0) return;
      e.preventDefault();
      const next =
        focusedIndex < 0 ? (e.key === "ArrowDown" ? 0 : rows.length - 1) : Math.max(0, Math.min(rows.length - 1, focusedIndex + (e.key === "ArrowDown" ? 1 : -1)));
      setFocusPath(rows[next]?.path ?? null);
      virtualizer.scrollToIndex(next + firstFile);
      return;
    }
    const row = rows[focusedIndex];
    if (!row) return;
    if (e.key === "Enter") {
      e.preventDefault();
      props.onSelect(row);
    } else if ((e.key === " " || e.key === "s" || e.key === "S") && !e.ctrlKey && !e.metaKey) {
      e.preventDefault();
      props.onToggle(row);
    } else if ((e.key === "d" || e.key === "D") && !e.ctrlKey && !e.metaKey && row.unstaged && !row.conflicted) {
      e.preventDefault();
      props.onDiscard(row);
    }
  };

  return (
    <div
      ref={scrollRef}
      role="listbox"
      tabIndex={0}
      aria-label={tx("list.changedFiles")}
      data-testid="scm-file-list"
      onKeyDown={onKeyDown}
      className="min-h-0 flex-1 overflow-y-auto outline-none focus-visible:ring-1 focus-visible:ring-ring/50 focus-visible:ring-inset"
    >
      <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
        {virtualizer.getVirtualItems().map((v) => {
          const item = items[v.index];
          if (!item) return null;
          const style = { position: "absolute" as const, top: 0, left: 0, right: 0, height: v.size, transform: `translateY(${v.start}px)` };
          if (item.kind === "banner") {
            return (
              <div key="banner" style={style} data-testid="scm-diverged" className="flex items-center gap-1 px-3 text-xs text-status-modified-foreground">
                <span className="font-medium">{tx("diverged.title")}</span>
                <span className="truncate text-muted-foreground">{tx("diverged.hint")}</span>
              </div>
            );
          }
          if (item.kind === "header") {
            return (
              <div key="header" style={style} className="flex items-center gap-2 pr-2 pl-3 text-xs">
                <SimpleTooltip content={tx("help.changes")}>
                  <span className="font-medium">{tx("list.changes")}</span>
                </SimpleTooltip>
                <span className="rounded-full bg-muted px-1.5 text-[10px] text-muted-foreground">{rows.length}</span>
                <span className="flex-1" />
                <span className="text-[11px] text-muted-foreground">{tx("list.all")}</span>
                <Check state={headerCheck} label={tx("list.stageAll")} disabled={busyKey !== null} onClick={props.onToggleAll} />
              </div>
            );
          }
          return (
            <div key={item.row.key} style={style}>
              <FileRowView
                row={item.row}
                repoRoot={repoRoot}
                selected={selected?.path === item.row.path}
                focused={item.row.path === focusPath}
                busyKey={busyKey}
                tx={tx}
                onToggle={props.onToggle}
                onSelect={props.onSelect}
                onDiscard={props.onDiscard}
                onOpenFile={props.onOpenFile}
              />
            </div>
          );
        })}
      </div>
    </div>
  );
}
