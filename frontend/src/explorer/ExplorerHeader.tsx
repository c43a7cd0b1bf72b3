// The explorer's header: the root's name, and its buttons (search, new file, new folder,
// collapse all, refresh).
import { ArrowShrink02Icon, FileAddIcon, FolderAddIcon, RefreshIcon, Search01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import { useT } from "../i18n";
import { cn } from "../lib/utils";
import { SimpleTooltip } from "../ui";
import { FolderIcon } from "./file-icons";
import type { UseExplorerTree } from "./use-explorer-tree";

export function lastComponent(path: string): string {
  const parts = path.split(/[/\\]/).filter(Boolean);
  return parts[parts.length - 1] ?? path;
}

export function ExplorerHeader({ root, searchOpen, onToggleSearch, tree }: { root: string; searchOpen: boolean; onToggleSearch: () => void; tree: UseExplorerTree }) {
  const t = useT();
  // The sidebar is often narrow: the buttons sit over the end of the name while the header is
  // hovered or holds the focus, so the name keeps the whole width otherwise.
  return (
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
        <HeaderButton icon={Search01Icon} label={t("explorer.searchFiles")} testId="explorer-search-toggle" pressed={searchOpen} onClick={onToggleSearch} />
        <HeaderButton icon={FileAddIcon} label={t("explorer.newFile")} testId="explorer-new-file" onClick={() => tree.beginCreate(root, "file")} />
        <HeaderButton icon={FolderAddIcon} label={t("explorer.newFolder")} testId="explorer-new-folder" onClick={() => tree.beginCreate(root, "dir")} />
        <HeaderButton icon={ArrowShrink02Icon} label={t("explorer.collapseAll")} testId="explorer-collapse-all" onClick={() => tree.collapseAll()} />
        <HeaderButton icon={RefreshIcon} label={t("explorer.refresh")} testId="explorer-refresh" onClick={() => void tree.refresh(root)} />
      </div>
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
