// The explorer view of the sidebar: the tree of the root as a flat, virtualised list with git
// colours, keyboard navigation, a context menu, inline create and rename, moving by drag, copying in
// files dropped from the desktop, and the file-search box in its header.
import { FolderOpenIcon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { type KeyboardEvent, type Ref, useCallback, useEffect, useImperativeHandle, useMemo, useRef, useState } from "react";
import { useStore } from "zustand";
import { useT } from "../i18n";
import type { GitStatus } from "../lib/git-types";
import { prefsStore } from "../lib/prefs";
import { native } from "../lib/native";
import { cn } from "../lib/utils";
import { ContextMenu, ContextMenuContent, ContextMenuTrigger } from "../ui/menu";
import { ExplorerHeader, lastComponent } from "./ExplorerHeader";
import { ExplorerMenu, useMenuTarget } from "./ExplorerMenu";
import { NameField, RowView } from "./ExplorerRow";
import { FileSearchBox, type FileSearchHandle } from "./FileSearchBox";
import { buildRows, type EntryRow, gitLookup, keptSelection } from "./rows";
import { isWithin, parentOf, type TreeDeps } from "./tree";
import { treeKeyDown } from "./tree-keys";
import { useExplorerDrag } from "./use-explorer-drag";
import { nativeTreeDeps, useExplorerTree } from "./use-explorer-tree";

export const ROW_HEIGHT = 24;
export const OVERSCAN = 8;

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
  const { menuTarget, confirmDelete, confirmDeleteNow, onContextMenu } = useMenuTarget();
  const panelRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const searchRef = useRef<FileSearchHandle>(null);
  const revealed = useRef<string | null>(null);
  const scrollOnSelect = useRef(false);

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
    treeKeyDown(e, { root, entries, selected, setSelected, scrollOnSelect, tree, activate });
  };

  // ---- moving by drag, copying in from the desktop ----
  const { drag, dropTarget, swallowClick, pressRow } = useExplorerDrag(root, treeRef, listRef);

  const rootNode = tree.nodes.get(root);
  const rootPending = tree.pendingCreate?.parentPath === root ? tree.pendingCreate.kind : null;

  return (
    <div ref={panelRef} data-testid="explorer-panel" data-state={rootNode?.status ?? "loading"} data-root={root} className="flex h-full min-h-0 flex-col text-sm">
      <ExplorerHeader root={root} searchOpen={searchOpen} onToggleSearch={() => setSearchOpen((o) => !o)} tree={tree} />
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
                            pressRow(r, e);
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
              onConfirmDelete={confirmDeleteNow}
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
