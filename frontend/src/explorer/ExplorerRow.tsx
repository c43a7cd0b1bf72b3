// One row of the explorer's list: an entry with its git colour, icon and open state, a status
// line, or the inline name field of a rename or a new entry.
import { ArrowRight01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { type PointerEvent as ReactPointerEvent, type ReactNode, useEffect, useRef } from "react";
import { cn } from "../lib/utils";
import { CatppuccinIcon, FileTypeIcon, FolderIcon } from "./file-icons";
import type { EntryRow, GitCode, Row } from "./rows";
import type { UseExplorerTree } from "./use-explorer-tree";

export const FIELD_SETTLE_MS = 170;

const GIT_COLOUR: Record<GitCode, string> = {
  M: "text-amber-500",
  A: "text-[#73C991]",
  U: "text-[#73C991]",
  R: "text-sky-400",
  D: "text-rose-400",
};

const indent = (depth: number) => 6 + 12 * depth;

export function RowView({
  row,
  selected,
  dropTarget,
  decorationsOn,
  tree,
  onClick,
  onDoubleClick,
  onPointerDown,
}: {
  row: Row;
  selected: boolean;
  dropTarget: boolean;
  decorationsOn: boolean;
  tree: UseExplorerTree;
  onClick: (row: EntryRow) => void;
  onDoubleClick: (row: EntryRow) => void;
  onPointerDown: (row: EntryRow, e: ReactPointerEvent) => void;
}) {
  if (row.kind === "status") {
    return (
      <div
        className={cn("flex h-full items-center truncate text-xs", row.tone === "error" ? "text-destructive" : "text-muted-foreground")}
        style={{ paddingLeft: indent(row.depth) + 18 }}
      >
        {row.message}
      </div>
    );
  }
  if (row.kind === "pending") return <NameField kind="pending" depth={row.depth} name="" pendingKind={row.pendingKind} tree={tree} />;
  if (row.kind === "rename") {
    return (
      <div data-row-path={row.path} data-row-kind="rename" data-is-dir={row.isDir} data-row-name={row.name} className="h-full">
        <NameField kind="rename" depth={row.depth} name={row.name} isDir={row.isDir} tree={tree} />
      </div>
    );
  }
  const colour = selected ? null : row.gitignored && decorationsOn ? "text-muted-foreground/60" : row.gitStatusCode ? GIT_COLOUR[row.gitStatusCode] : null;
  return (
    <button
      type="button"
      tabIndex={-1}
      role="treeitem"
      aria-selected={selected}
      aria-expanded={row.isDir ? row.isExpanded : undefined}
      data-testid="explorer-row"
      data-row-path={row.path}
      data-row-kind="entry"
      data-row-name={row.name}
      data-is-dir={row.isDir}
      data-git={row.gitStatusCode ?? undefined}
      data-ignored={row.gitignored || undefined}
      title={row.path}
      onClick={() => onClick(row)}
      onDoubleClick={() => onDoubleClick(row)}
      onPointerDown={(e) => onPointerDown(row, e)}
      className={cn(
        "flex h-full w-full cursor-default items-center gap-1 pr-2 text-left text-xs select-none",
        selected ? "bg-primary text-primary-foreground" : "hover:bg-sidebar-accent/60",
        dropTarget && "bg-primary/20 ring-1 ring-primary/60 ring-inset",
        colour,
      )}
      style={{ paddingLeft: indent(row.depth) }}
    >
      <span className="flex size-3.5 shrink-0 items-center justify-center">
        {row.isDir && <HugeiconsIcon icon={ArrowRight01Icon} size={12} className={cn("transition-transform", row.isExpanded && "rotate-90")} />}
      </span>
      {row.isDir ? <FolderIcon name={row.name} open={row.isExpanded} size={16} /> : <FileTypeIcon name={row.name} size={16} />}
      <span className="min-w-0 truncate">{row.name}</span>
    </button>
  );
}

/** The inline field of a rename or a new entry. */
export function NameField({
  kind,
  depth,
  name,
  isDir,
  pendingKind,
  tree,
}: {
  kind: "rename" | "pending";
  depth: number;
  name: string;
  isDir?: boolean;
  pendingKind?: "file" | "dir";
  tree: UseExplorerTree;
}) {
  const inputRef = useRef<HTMLInputElement>(null);
  const settled = useRef(false);
  const done = useRef(false);

  useEffect(() => {
    const select = () => {
      const input = inputRef.current;
      if (!input) return;
      input.focus();
      const dot = input.value.lastIndexOf(".");
      input.setSelectionRange(0, dot > 0 ? dot : input.value.length);
    };
    select();
    const frame = requestAnimationFrame(select);
    const timer = setTimeout(() => {
      select();
      settled.current = true;
    }, FIELD_SETTLE_MS);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, []);

  const commit = () => {
    if (done.current) return;
    done.current = true;
    const text = inputRef.current?.value ?? "";
    void (kind === "rename" ? tree.commitRename(text) : tree.commitCreate(text));
  };
  const cancel = () => {
    if (done.current) return;
    done.current = true;
    if (kind === "rename") tree.cancelRename();
    else tree.cancelCreate();
  };

  const folder = kind === "rename" ? !!isDir : pendingKind === "dir";
  const icon: ReactNode = folder ? (
    <FolderIcon name={kind === "rename" ? name : ""} open={false} size={16} />
  ) : kind === "rename" ? (
    <FileTypeIcon name={name} size={16} />
  ) : (
    <CatppuccinIcon icon="file" size={16} />
  );
  return (
    <div className="flex h-6 items-center gap-1 pr-2" style={{ paddingLeft: indent(depth) + 14 }}>
      {icon}
      <input
        ref={inputRef}
        data-testid="explorer-name-field"
        defaultValue={name}
        placeholder={kind === "pending" ? (pendingKind === "dir" ? "New folder" : "New file") : undefined}
        spellCheck={false}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === "Enter") {
            e.preventDefault();
            commit();
          } else if (e.key === "Escape") {
            e.preventDefault();
            cancel();
          }
        }}
        onBlur={() => {
          if (!settled.current) {
            requestAnimationFrame(() => inputRef.current?.focus());
            return;
          }
          commit();
        }}
        className="h-5 min-w-0 flex-1 rounded-sm border border-primary bg-background px-1 text-xs outline-none"
      />
    </div>
  );
}
