// The explorer view of the sidebar: the tree of the root as a flat, virtualised list with git
// colours, keyboard navigation, a context menu, inline create and rename, moving by drag, copying in
// files dropped from the desktop, and the file-search box in its header.
import {
  FileAddIcon,
  FolderAddIcon,
  FolderOpenIcon,
  ArrowShrink02Icon,
  RefreshIcon,
  Search01Icon,
  ArrowRight01Icon,
} from "@hugeicons/core-free-icons";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { type KeyboardEvent, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent, type ReactNode, type Ref, useCallback, useEffect, useImperativeHandle, useMemo, useRef, useState } from "react";
import { toast } from "../lib/toast";
import { useStore } from "zustand";
import { useT } from "../i18n";
import { listen } from "../ipc";
import type { GitStatus } from "../lib/git-types";
import { prefsStore } from "../lib/prefs";
import { native } from "../lib/native";
import { cn, errorText } from "../lib/utils";
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuSeparator, ContextMenuTrigger } from "../ui/menu";
import { copyText, relativePath, revealLabel, revealPath } from "../lib/path-actions";
import { SimpleTooltip } from "../ui";
import { CatppuccinIcon, FileTypeIcon, FolderIcon } from "./file-icons";
import { FileSearchBox, type FileSearchHandle } from "./FileSearchBox";
import { buildRows, type EntryRow, type GitCode, gitLookup, keptSelection, type Row } from "./rows";
import { isWithin, parentOf, type TreeDeps } from "./tree";
import { nativeTreeDeps, useExplorerTree, type UseExplorerTree } from "./use-explorer-tree";

export const ROW_HEIGHT = 24;
export const OVERSCAN = 8;
export const DRAG_THRESHOLD_PX = 5;
export const HOVER_EXPAND_MS = 700;
export const FIELD_SETTLE_MS = 170;

export interface ExplorerHandle {
  focus(): void;
  isFocused(): boolean;
  focusSearch(): void;
  /** The shortcut's behaviour: closes the search box when it has the focus, else opens and focuses it. */
  toggleSearch(): void;
}

export interface ExplorerPanelProps {
  rootPath: string | null;
  activeFilePath: string | null;
  gitStatus: GitStatus | null;
  onOpenFile: (path: string, pinned?: boolean) => void;
  onPathRenamed?: (from: string, to: string) => void;
  onPathDeleted?: (path: string) => void;
  onRevealInTerminal?: ((folder: string) => void) | undefined;
  onAttachToAgent?: ((path: string) => void) | undefined;
  /** Stand-ins for the native side in tests. */
  deps?: TreeDeps;
  ref?: Ref<ExplorerHandle>;
}

const GIT_COLOUR: Record<GitCode, string> = {
  M: "text-amber-500",
  A: "text-[#73C991]",
  U: "text-[#73C991]",
  R: "text-sky-400",
  D: "text-rose-400",
};

const indent = (depth: number) => 6 + 12 * depth;

/** The folder a row stands for as a target: a folder itself, a file's parent. */
function folderOfRowElement(el: Element | null): string | null {
  const row = el?.closest<HTMLElement>("[data-row-path]");
  if (!row) return null;
  const path = row.dataset.rowPath!;
  return row.dataset.isDir === "true" ? path : parentOf(path);
}

function lastComponent(path: string): string {
  const parts = path.split(/[/\\]/).filter(Boolean);
  return parts[parts.length - 1] ?? path;
}

export function ExplorerPanel(props: ExplorerPanelProps) {
  const t = useT();
  if (!props.rootPath) {
    return (
      <div data-testid="explorer-panel" data-state="empty" className="flex h-full flex-col items-center justify-center gap-2 p-4 text-center">
        <HugeiconsIcon icon={FolderOpenIcon} size={28} className="text-muted-foreground" />
        <div className="text-sm font-medium">{t("explorer.empty.title")}</div>
        <div className="text-xs text-muted-foreground">{t("explorer.empty.body")}</div>
      </div>
    );
  }
  return <ExplorerTreeView {...props} rootPath={props.rootPath} />;
}

function ExplorerTreeView({
  rootPath: root,
  activeFilePath,
  gitStatus,
  onOpenFile,
  onPathRenamed,
  onPathDeleted,
  onRevealInTerminal,
  onAttachToAgent,
  deps = nativeTreeDeps,
  ref,
}: ExplorerPanelProps & { rootPath: string }) {
  const t = useT();
  const [selected, setSelected] = useState<string | null>(null);
  // A renamed entry stays selected under its new name, so the keys go on from it.
  const renamedTo = useCallback(
    (from: string, to: string) => {
      setSelected(to);
      onPathRenamed?.(from, to);
    },
    [onPathRenamed],
  );
  const tree = useExplorerTree(root, { onPathRenamed: renamedTo, onPathDeleted }, deps);
  // Effects reach the tree's operations through this, so they do not start over on every change.
  const treeRef = useRef(tree);
  treeRef.current = tree;
  const decorationsOn = useStore(prefsStore, (s) => s.explorerGitDecorations);
  const [searchOpen, setSearchOpen] = useState(false);
  const [searchActive, setSearchActive] = useState(false);
  const [menuTarget, setMenuTarget] = useState<{ path: string; name: string; isDir: boolean } | null>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const [drag, setDrag] = useState<{ path: string; name: string; x: number; y: number } | null>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const searchRef = useRef<FileSearchHandle>(null);
  const revealed = useRef<string | null>(null);
  const scrollOnSelect = useRef(false);
  const swallowClick = useRef(false);

  // ---- git decorations ----
  const [canonicalRoot, setCanonicalRoot] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    setCanonicalRoot(null);
    native.fsCanonicalize({ path: root }).then(
      (c) => current && setCanonicalRoot(c),
      () => {},
    );
    return () => {
      current = false;
    };
  }, [root]);
  const lookup = useMemo(
    () => (decorationsOn ? gitLookup(gitStatus, root, canonicalRoot) : null),
    [decorationsOn, gitStatus, root, canonicalRoot],
  );

  const rows = useMemo(
    () => buildRows({ root, nodes: tree.nodes, expanded: tree.expanded, pendingCreate: tree.pendingCreate, renaming: tree.renaming }, lookup ?? (() => null)),
    [root, tree.nodes, tree.expanded, tree.pendingCreate, tree.renaming, lookup],
  );
  const entries = useMemo(() => rows.filter((r): r is EntryRow => r.kind === "entry"), [rows]);
  const editing = tree.renaming !== null || tree.pendingCreate !== null;

  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => listRef.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN,
    // Until the list is measured, as if it were one screen high.
    initialRect: { width: 0, height: 800 },
  });

  // The name field had the focus: when it goes, the keys go back to the list.
  const wasEditing = useRef(false);
  useEffect(() => {
    if (wasEditing.current && !editing) {
      const active = document.activeElement;
      if (!active || active === document.body) listRef.current?.focus();
    }
    wasEditing.current = editing;
  }, [editing]);

  // A selection whose row is gone is cleared.
  useEffect(() => {
    if (keptSelection(rows, selected) !== selected) setSelected(null);
  }, [rows, selected]);

  const scrollTo = useCallback(
    (path: string) => {
      const index = rows.findIndex((r) => (r.kind === "entry" || r.kind === "rename") && r.path === path);
      if (index >= 0) virtualizer.scrollToIndex(index, { align: "auto" });
    },
    [rows, virtualizer],
  );

  useEffect(() => {
    if (!scrollOnSelect.current || selected === null) return;
    scrollOnSelect.current = false;
    const frame = requestAnimationFrame(() => scrollTo(selected));
    return () => cancelAnimationFrame(frame);
  }, [selected, scrollTo]);

  // ---- following the active file ----
  const norm = (p: string) => p.replace(/\\/g, "/");
  useEffect(() => {
    if (!activeFilePath) return;
    const file = norm(activeFilePath);
    const rootN = norm(root);
    if (file === revealed.current || !isWithin(file, rootN) || file === rootN) return;
    if (entries.some((e) => e.path === file)) {
      setSelected(file);
      scrollTo(file);
      revealed.current = file;
      return;
    }
    const way: string[] = [];
    for (let dir = parentOf(file); dir !== rootN && isWithin(dir, rootN); dir = parentOf(dir)) way.unshift(dir);
    for (const dir of way) treeRef.current.expand(dir);
    // The rows that appear bring the file's row; this effect runs again then.
  }, [activeFilePath, root, entries, scrollTo]);

  // ---- handle for the window ----
  useImperativeHandle(ref, () => ({
    focus: () => {
      listRef.current?.focus();
      if (selected === null && entries[0]) {
        setSelected(entries[0].path);
        scrollTo(entries[0].path);
      }
    },
    isFocused: () => panelRef.current?.contains(document.activeElement) ?? false,
    focusSearch: () => {
      setSearchOpen(true);
      searchRef.current?.focus();
    },
    toggleSearch: () => {
      if (searchRef.current?.hasFocus()) setSearchOpen(false);
      else {
        setSearchOpen(true);
        searchRef.current?.focus();
      }
    },
  }));

  // ---- mouse and keyboard on rows ----
  const activate = (row: EntryRow) => {
    if (row.isDir) tree.toggle(row.path);
    else onOpenFile(row.path);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (editing || searchOpen || entries.length === 0) return;
    const target = e.target as HTMLElement;
    if (target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.isContentEditable) return;
    const at = entries.findIndex((r) => r.path === selected);
    const row = at >= 0 ? entries[at]! : null;
    const pick = (next: EntryRow | undefined) => {
      if (!next) return;
      scrollOnSelect.current = true;
      setSelected(next.path);
    };
    switch (e.key) {
      case "ArrowDown":
        pick(at < 0 ? entries[0] : entries[Math.min(at + 1, entries.length - 1)]);
        break;
      case "ArrowUp":
        pick(at < 0 ? entries[entries.length - 1] : entries[Math.max(at - 1, 0)]);
        break;
      case "ArrowRight":
        if (!row?.isDir) return;
        if (!row.isExpanded) tree.expand(row.path);
        else pick(entries[at + 1]);
        break;
      case "ArrowLeft": {
        if (!row) return;
        if (row.isDir && row.isExpanded) tree.toggle(row.path);
        else {
          const parent = parentOf(row.path);
          if (parent !== root) setSelected(parent);
        }
        break;
      }
      case "Enter":
        if (!row) return;
        activate(row);
        break;
      case "F2":
        if (!row || e.ctrlKey || e.altKey || e.metaKey || e.shiftKey) return;
        tree.beginRename(row.path);
        break;
      default:
        return;
    }
    e.preventDefault();
  };

  // ---- moving by drag ----
  const dragState = useRef<{ path: string; name: string; startX: number; startY: number; started: boolean; target: string | null } | null>(null);

  const dragTargetAt = useCallback(
    (x: number, y: number, dragged: string): string | null => {
      const el = document.elementFromPoint(x, y);
      const folder = folderOfRowElement(el) ?? root;
      if (isWithin(folder, dragged) || folder === parentOf(dragged)) return null;
      return folder;
    },
    [root],
  );

  useEffect(() => {
    const move = (e: PointerEvent) => {
      const d = dragState.current;
      if (!d) return;
      if (!d.started) {
        if (Math.hypot(e.clientX - d.startX, e.clientY - d.startY) < DRAG_THRESHOLD_PX) return;
        d.started = true;
      }
      d.target = dragTargetAt(e.clientX, e.clientY, d.path);
      setDrag({ path: d.path, name: d.name, x: e.clientX, y: e.clientY });
      setDropTarget(d.target);
    };
    const up = () => {
      const d = dragState.current;
      dragState.current = null;
      if (!d?.started) return;
      swallowClick.current = true;
      setTimeout(() => (swallowClick.current = false), 0);
      setDrag(null);
      setDropTarget(null);
      if (d.target !== null) void treeRef.current.movePath(d.path, d.target);
    };
    const cancel = () => {
      dragState.current = null;
      setDrag(null);
      setDropTarget(null);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", cancel);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", cancel);
    };
  }, [dragTargetAt]);

  // ---- copying in from the desktop ----
  const osTargetAt = useCallback(
    (pos: { x: number; y: number } | undefined): string | null => {
      if (!pos) return null;
      let { x, y } = pos;
      if (x > window.innerWidth || y > window.innerHeight) {
        x /= window.devicePixelRatio || 1;
        y /= window.devicePixelRatio || 1;
      }
      const el = document.elementFromPoint(x, y);
      const folder = folderOfRowElement(el);
      if (folder !== null) return folder;
      return el && listRef.current?.contains(el) ? root : null;
    },
    [root],
  );

  useEffect(() => {
    type DragPayload = { position?: { x: number; y: number }; paths?: string[] };
    const stops = [
      listen<DragPayload>("tavro://drag-enter", ({ payload }) => setDropTarget(osTargetAt(payload?.position))),
      listen<DragPayload>("tavro://drag-over", ({ payload }) => setDropTarget(osTargetAt(payload?.position))),
      listen("tavro://drag-leave", () => setDropTarget(null)),
      listen<DragPayload>("tavro://drag-drop", ({ payload }) => {
        setDropTarget(null);
        const target = osTargetAt(payload?.position);
        const paths = payload?.paths ?? [];
        if (target === null || paths.length === 0) return;
        native.fsCopy({ sources: paths, destDir: target }).then(
          () => void treeRef.current.refresh(target),
          (error: unknown) => void toast.error(`Copy failed: ${errorText(error)}`),
        );
      }),
    ];
    for (const s of stops) s.catch((error: unknown) => console.error("[tavro] explorer drop listen failed:", error));
    return () => {
      for (const s of stops) void s.then((f) => f()).catch(() => {});
    };
  }, [osTargetAt]);

  // A collapsed folder under either kind of drag opens after a while.
  useEffect(() => {
    if (dropTarget === null || dropTarget === root || treeRef.current.expanded.has(dropTarget)) return;
    const timer = setTimeout(() => treeRef.current.expand(dropTarget), HOVER_EXPAND_MS);
    return () => clearTimeout(timer);
  }, [dropTarget, root]);

  // ---- context menu ----
  const onContextMenu = (e: ReactMouseEvent) => {
    const row = (e.target as Element).closest<HTMLElement>("[data-row-path]");
    setConfirmDelete(false);
    if (row && row.dataset.rowKind === "entry") {
      setMenuTarget({ path: row.dataset.rowPath!, name: row.dataset.rowName!, isDir: row.dataset.isDir === "true" });
    } else {
      setMenuTarget(null);
    }
  };

  // The sidebar is often narrow: the buttons sit over the end of the name while the header is
  // hovered or holds the focus, so the name keeps the whole width otherwise.
  const header = (
    <div className="group relative flex h-8 shrink-0 items-center px-2" data-testid="explorer-header">
      <SimpleTooltip content={root}>
        <div className="flex min-w-0 flex-1 items-center gap-1.5 text-xs font-semibold" data-testid="explorer-root-name">
          <FolderIcon name={lastComponent(root)} open size={14} />
          <span className="truncate">{lastComponent(root)}</span>
        </div>
      </SimpleTooltip>
      <div
        className={cn(
          "absolute inset-y-0 right-1 flex items-center gap-0.5 bg-sidebar pl-1 transition-opacity",
          "opacity-0 group-hover:opacity-100 focus-within:opacity-100",
          searchOpen && "opacity-100",
        )}
      >
        <HeaderButton icon={Search01Icon} label={t("explorer.searchFiles")} testId="explorer-search-toggle" pressed={searchOpen} onClick={() => setSearchOpen((o) => !o)} />
        <HeaderButton icon={FileAddIcon} label={t("explorer.newFile")} testId="explorer-new-file" onClick={() => tree.beginCreate(root, "file")} />
        <HeaderButton icon={FolderAddIcon} label={t("explorer.newFolder")} testId="explorer-new-folder" onClick={() => tree.beginCreate(root, "dir")} />
        <HeaderButton icon={ArrowShrink02Icon} label={t("explorer.collapseAll")} testId="explorer-collapse-all" onClick={() => tree.collapseAll()} />
        <HeaderButton icon={RefreshIcon} label={t("explorer.refresh")} testId="explorer-refresh" onClick={() => void tree.refresh(root)} />
      </div>
    </div>
  );

  const rootNode = tree.nodes.get(root);
  const rootPending = tree.pendingCreate?.parentPath === root ? tree.pendingCreate.kind : null;

  return (
    <div ref={panelRef} data-testid="explorer-panel" data-state={rootNode?.status ?? "loading"} data-root={root} className="flex h-full min-h-0 flex-col text-sm">
      {header}
      <FileSearchBox
        ref={searchRef}
        root={root}
        open={searchOpen}
        onOpenFile={(path) => onOpenFile(path)}
        onClose={() => {
          setSearchOpen(false);
          listRef.current?.focus();
        }}
        onActiveChange={setSearchActive}
        onRevealInTerminal={onRevealInTerminal}
        onAttachToAgent={onAttachToAgent}
      />
      {!searchActive && (
        <ContextMenu>
          <ContextMenuTrigger asChild>
            <div
              ref={listRef}
              tabIndex={0}
              role="tree"
              aria-label={lastComponent(root)}
              data-testid="explorer-list"
              onKeyDown={onKeyDown}
              onContextMenu={onContextMenu}
              className={cn("relative min-h-0 flex-1 overflow-y-auto outline-none", dropTarget === root && "ring-2 ring-primary/60 ring-inset")}
            >
              {rootPending && <NameField kind="pending" depth={0} name="" pendingKind={rootPending} tree={tree} />}
              {rootNode === undefined || rootNode.status === "loading" ? (
                <div className="px-3 py-1 text-xs text-muted-foreground">Loading…</div>
              ) : rootNode.status === "error" ? (
                <div className="px-3 py-1 text-xs text-destructive" data-testid="explorer-root-error">
                  {rootNode.message}
                </div>
              ) : (
                <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
                  {virtualizer.getVirtualItems().map((item) => {
                    const row = rows[item.index]!;
                    return (
                      <div key={row.key} style={{ position: "absolute", top: 0, left: 0, right: 0, height: ROW_HEIGHT, transform: `translateY(${item.start}px)` }}>
                        <RowView
                          row={row}
                          selected={row.kind === "entry" && row.path === selected}
                          dropTarget={row.kind === "entry" && row.isDir && row.path === dropTarget}
                          decorationsOn={decorationsOn}
                          tree={tree}
                          onClick={(r) => {
                            if (swallowClick.current || editing) return;
                            setSelected(r.path);
                            activate(r);
                          }}
                          onDoubleClick={(r) => {
                            if (!editing && !r.isDir) tree.beginRename(r.path);
                          }}
                          onPointerDown={(r, e) => {
                            if (e.button !== 0 || editing) return;
                            dragState.current = { path: r.path, name: r.name, startX: e.clientX, startY: e.clientY, started: false, target: null };
                          }}
                        />
                      </div>
                    );
                  })}
                </div>
              )}
            </div>
          </ContextMenuTrigger>
          <ContextMenuContent
            data-testid="explorer-menu"
            onCloseAutoFocus={(e) => {
              if (editing) e.preventDefault();
            }}
          >
            <ExplorerMenu
              root={root}
              target={menuTarget}
              confirmDelete={confirmDelete}
              onConfirmDelete={() => setConfirmDelete(true)}
              tree={tree}
              onOpenFile={onOpenFile}
              onRevealInTerminal={onRevealInTerminal}
              onAttachToAgent={onAttachToAgent}
            />
          </ContextMenuContent>
        </ContextMenu>
      )}
      {drag && (
        <div
          data-testid="explorer-drag-label"
          className="pointer-events-none fixed z-50 rounded-md border border-border bg-popover px-2 py-0.5 text-xs shadow"
          style={{ left: drag.x + 12, top: drag.y + 8 }}
        >
          {drag.name}
        </div>
      )}
    </div>
  );
}

function HeaderButton({ icon, label, testId, onClick, pressed }: { icon: IconSvgElement; label: string; testId: string; onClick: () => void; pressed?: boolean }) {
  return (
    <SimpleTooltip content={label}>
      <button
        type="button"
        aria-label={label}
        aria-pressed={pressed}
        data-testid={testId}
        onClick={onClick}
        className="inline-flex size-5 shrink-0 items-center justify-center rounded-md text-muted-foreground hover:bg-sidebar-accent hover:text-sidebar-accent-foreground aria-pressed:bg-sidebar-accent"
      >
        <HugeiconsIcon icon={icon} size={14} />
      </button>
    </SimpleTooltip>
  );
}

function RowView({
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
function NameField({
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

function ExplorerMenu({
  root,
  target,
  confirmDelete,
  onConfirmDelete,
  tree,
  onOpenFile,
  onRevealInTerminal,
  onAttachToAgent,
}: {
  root: string;
  target: { path: string; name: string; isDir: boolean } | null;
  confirmDelete: boolean;
  onConfirmDelete: () => void;
  tree: UseExplorerTree;
  onOpenFile: (path: string, pinned?: boolean) => void;
  onRevealInTerminal?: ((folder: string) => void) | undefined;
  onAttachToAgent?: ((path: string) => void) | undefined;
}) {
  if (target === null) {
    return (
      <>
        {onRevealInTerminal && <ContextMenuItem onSelect={() => onRevealInTerminal(root)}>Open in Terminal</ContextMenuItem>}
        <ContextMenuItem onSelect={() => void revealPath(root)}>{revealLabel()}</ContextMenuItem>
        <ContextMenuSeparator />
        <ContextMenuItem onSelect={() => tree.beginCreate(root, "file")}>New File</ContextMenuItem>
        <ContextMenuItem onSelect={() => tree.beginCreate(root, "dir")}>New Folder</ContextMenuItem>
        <ContextMenuSeparator />
        <ContextMenuItem onSelect={() => void copyText(root)}>Copy Path</ContextMenuItem>
        <ContextMenuItem onSelect={() => void tree.refresh(root)}>Refresh</ContextMenuItem>
      </>
    );
  }
  const folder = target.isDir ? target.path : parentOf(target.path);
  const createIn = isWithin(folder, root) ? folder : root;
  return (
    <>
      {!target.isDir && <ContextMenuItem onSelect={() => onOpenFile(target.path, true)}>Open</ContextMenuItem>}
      {target.isDir && onRevealInTerminal && <ContextMenuItem onSelect={() => onRevealInTerminal(target.path)}>Open in Terminal</ContextMenuItem>}
      <ContextMenuItem onSelect={() => void revealPath(target.path)}>{revealLabel()}</ContextMenuItem>
      <ContextMenuSeparator />
      <ContextMenuItem onSelect={() => tree.beginCreate(createIn, "file")}>New File</ContextMenuItem>
      <ContextMenuItem onSelect={() => tree.beginCreate(createIn, "dir")}>New Folder</ContextMenuItem>
      <ContextMenuSeparator />
      <ContextMenuItem onSelect={() => void copyText(target.path)}>Copy Path</ContextMenuItem>
      <ContextMenuItem onSelect={() => void copyText(relativePath(root, target.path))}>Copy Relative Path</ContextMenuItem>
      {onAttachToAgent && (
        <>
          <ContextMenuSeparator />
          <ContextMenuItem onSelect={() => onAttachToAgent(target.path)}>Attach to Agent</ContextMenuItem>
        </>
      )}
      <ContextMenuSeparator />
      <ContextMenuItem data-testid="explorer-menu-rename" onSelect={() => tree.beginRename(target.path)}>
        Rename
      </ContextMenuItem>
      <ContextMenuItem
        variant="destructive"
        title="You can restore it from the Trash later"
        data-testid="explorer-menu-trash"
        onSelect={(e) => {
          if (!confirmDelete) {
            e.preventDefault();
            onConfirmDelete();
            return;
          }
          void tree.deletePath(target.path);
        }}
      >
        {confirmDelete ? "Click again to confirm" : "Move to Trash"}
      </ContextMenuItem>
    </>
  );
}
