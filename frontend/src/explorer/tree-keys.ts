// The explorer list's keys: Up and Down move the selection, Right and Left open and close
// folders or step in and out of them, Enter opens, F2 renames.
import type { KeyboardEvent } from "react";
import type { EntryRow } from "./rows";
import { parentOf } from "./tree";
import type { UseExplorerTree } from "./use-explorer-tree";

export interface TreeKeyContext {
  root: string;
  /** The entry rows as listed. */
  entries: readonly EntryRow[];
  selected: string | null;
  setSelected: (path: string) => void;
  /** Set to scroll the next selection into view. */
  scrollOnSelect: { current: boolean };
  tree: UseExplorerTree;
  /** Opens a file, or opens or closes a folder. */
  activate: (row: EntryRow) => void;
}

/** A key on the list; one it takes has its default prevented. */
export function treeKeyDown(e: KeyboardEvent<HTMLElement>, { root, entries, selected, setSelected, scrollOnSelect, tree, activate }: TreeKeyContext): void {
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
}
