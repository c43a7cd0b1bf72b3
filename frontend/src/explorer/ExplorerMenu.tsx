// The explorer's context menu: for an entry (open, reveal, create beside it, copy its path,
// attach it to the agent, rename, move to the trash after a second click) or for the root.
import { type MouseEvent as ReactMouseEvent, useState } from "react";
import { copyText, relativePath, revealLabel, revealPath } from "../lib/path-actions";
import { ContextMenuItem, ContextMenuSeparator } from "../ui/menu";
import { isWithin, parentOf } from "./tree";
import type { UseExplorerTree } from "./use-explorer-tree";

/** The entry a context menu is open on; null for the root (the list's empty space). */
export type MenuTarget = { path: string; name: string; isDir: boolean } | null;

/** The menu's target and its trash confirmation, set by a right click on the list. */
export function useMenuTarget() {
  const [menuTarget, setMenuTarget] = useState<MenuTarget>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const onContextMenu = (e: ReactMouseEvent) => {
    const row = (e.target as Element).closest<HTMLElement>("[data-row-path]");
    setConfirmDelete(false);
    if (row && row.dataset.rowKind === "entry") {
      setMenuTarget({ path: row.dataset.rowPath!, name: row.dataset.rowName!, isDir: row.dataset.isDir === "true" });
    } else {
      setMenuTarget(null);
    }
  };
  return { menuTarget, confirmDelete, confirmDeleteNow: () => setConfirmDelete(true), onContextMenu };
}

export function ExplorerMenu({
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
  target: MenuTarget;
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
