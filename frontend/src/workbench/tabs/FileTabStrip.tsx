// The strip of file tabs above the content area: the files of the current workbench tab's group.
import { Cancel01Icon, ComputerTerminal01Icon, MultiplicationSignIcon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useEffect, useMemo, useRef, useState } from "react";
import { cn } from "../../lib/utils";
import { Button, SimpleTooltip } from "../../ui";
import { useActiveSpaceId } from "../spaces/active-space";
import { fileTabsOfGroup } from "../model/derive";
import { tabLabel } from "../model/labels";
import { useRecentTabs } from "../model/recent-tabs";
import { useWorkbenchTabs, workbenchTabs } from "../model/store";
import { type FileTab, tabPath, type WorkbenchTab } from "../../panes/types";
import { copyText, relativePath } from "../../lib/path-actions";
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuSeparator, ContextMenuTrigger } from "../../ui/menu";
import { AllTabsMenu } from "./TabBar";
import { TabIcon } from "./tab-icon";
import { useShellText } from "../frame/texts";

/** The most recently used terminal tab of a space, else its last terminal tab. */
export function terminalToReturnTo(tabs: readonly WorkbenchTab[], spaceId: string, recent: readonly number[]): number | null {
  const terminals = tabs.filter((t) => t.kind === "terminal" && t.spaceId === spaceId);
  const ids = new Set(terminals.map((t) => t.id));
  return recent.find((id) => ids.has(id)) ?? terminals[terminals.length - 1]?.id ?? null;
}

export interface FileTabStripProps {
  /** Closes a tab with the window's confirmations. */
  onCloseTab: (tabId: number) => void;
  /** Closes several file tabs, asking once for the unsaved ones. */
  onCloseGroup: (tabIds: number[]) => void;
  explorerRoot: string | null;
  className?: string;
}

export function FileTabStrip({ onCloseTab, onCloseGroup, explorerRoot, className }: FileTabStripProps) {
  const text = useShellText();
  const spaceId = useActiveSpaceId();
  const tabs = useWorkbenchTabs((s) => s.tabs);
  const activeId = useWorkbenchTabs((s) => s.activeId);
  const recent = useRecentTabs();
  const files = useMemo(() => fileTabsOfGroup(tabs, activeId, spaceId), [tabs, activeId, spaceId]);
  const scroller = useRef<HTMLDivElement>(null);
  const elements = useRef(new Map<number, HTMLElement>());
  const [overflow, setOverflow] = useState(false);

  useEffect(() => {
    const box = scroller.current;
    if (!box) return;
    const check = () => setOverflow(box.scrollWidth - box.clientWidth > 1);
    check();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(check);
    observer.observe(box);
    return () => observer.disconnect();
  }, [files]);

  useEffect(() => {
    elements.current.get(activeId)?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [activeId]);

  if (files.length === 0) return null;
  const select = (id: number) => workbenchTabs().getState().setActiveId(id);
  const goTerminal = () => {
    const id = terminalToReturnTo(workbenchTabs().getState().tabs, spaceId, recent);
    if (id !== null) select(id);
  };

  return (
    <div data-testid="file-tab-strip" className={cn("flex h-8 shrink-0 items-center gap-0.5 border-b border-border bg-background px-1", className)}>
      <SimpleTooltip content={text("frame.tabs.goToTerminal")}>
        <Button variant="ghost" size="icon-xs" aria-label={text("frame.tabs.goToTerminal")} onClick={goTerminal}>
          <HugeiconsIcon icon={ComputerTerminal01Icon} strokeWidth={1.8} />
        </Button>
      </SimpleTooltip>
      <SimpleTooltip content={text("frame.tabs.closeAllFiles")}>
        <Button variant="ghost" size="icon-xs" aria-label={text("frame.tabs.closeAllFiles")} onClick={() => onCloseGroup(files.map((f) => f.id))}>
          <HugeiconsIcon icon={MultiplicationSignIcon} strokeWidth={1.8} />
        </Button>
      </SimpleTooltip>
      <div
        ref={scroller}
        role="tablist"
        aria-label={text("frame.tabs.files")}
        className="flex h-full min-w-0 flex-1 items-center gap-0.5 overflow-x-auto [scrollbar-width:none] [&::-webkit-scrollbar]:hidden"
      >
        {files.map((tab) => (
          <FileTabItem
            key={tab.id}
            tab={tab}
            active={tab.id === activeId}
            explorerRoot={explorerRoot}
            elementRef={(el) => {
              if (el) elements.current.set(tab.id, el);
              else elements.current.delete(tab.id);
            }}
            onSelect={() => select(tab.id)}
            onClose={() => onCloseTab(tab.id)}
          />
        ))}
      </div>
      {overflow && <AllTabsMenu tabs={files} current={activeId} onSelect={select} label={text("frame.tabs.allFiles")} />}
    </div>
  );
}

function FileTabItem({
  tab,
  active,
  explorerRoot,
  elementRef,
  onSelect,
  onClose,
}: {
  tab: FileTab;
  active: boolean;
  explorerRoot: string | null;
  elementRef: (el: HTMLElement | null) => void;
  onSelect: () => void;
  onClose: () => void;
}) {
  const text = useShellText();
  const path = tabPath(tab);
  const provisional = tab.kind === "editor" && tab.preview;
  const dirty = tab.kind === "editor" && tab.dirty;
  return (
    <ContextMenu modal={false}>
      <ContextMenuTrigger asChild>
        <div
          ref={elementRef}
          role="tab"
          aria-selected={active}
          data-testid="file-tab"
          data-tab-id={tab.id}
          tabIndex={active ? 0 : -1}
          title={path ?? tabLabel(tab)}
          onClick={onSelect}
          onMouseDown={(e) => {
            if (e.button === 1) e.preventDefault();
          }}
          onAuxClick={(e) => {
            if (e.button === 1) onClose();
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter" || e.key === " ") onSelect();
          }}
          className={cn(
            "group flex h-6 max-w-56 shrink-0 cursor-default items-center gap-1.5 rounded-md px-2 text-xs outline-none",
            active ? "bg-accent text-accent-foreground" : "text-muted-foreground hover:bg-accent/50 hover:text-foreground",
            "focus-visible:ring-2 focus-visible:ring-ring/50",
          )}
        >
          <TabIcon tab={tab} size={13} className="shrink-0" />
          <span className={cn("min-w-0 truncate", provisional && "italic")}>{tabLabel(tab)}</span>
          {dirty && <span role="img" aria-label={text("frame.tabs.unsaved")} title={text("frame.tabs.unsaved")} className="size-1.5 shrink-0 rounded-full bg-foreground/70" />}
          <button
            type="button"
            aria-label={text("frame.tabs.closeFile")}
            title={text("frame.tabs.closeFile")}
            tabIndex={-1}
            onClick={(e) => {
              e.stopPropagation();
              onClose();
            }}
            className={cn(
              "-mr-1 inline-flex size-4 shrink-0 items-center justify-center rounded-sm hover:bg-muted",
              active ? "opacity-100" : "opacity-0 group-hover:opacity-100 focus-visible:opacity-100",
            )}
          >
            <HugeiconsIcon icon={Cancel01Icon} size={10} strokeWidth={2} />
          </button>
        </div>
      </ContextMenuTrigger>
      <ContextMenuContent onCloseAutoFocus={(e) => e.preventDefault()}>
        {path !== null && <ContextMenuItem onSelect={() => void copyText(path)}>{text("frame.tabs.copyPath")}</ContextMenuItem>}
        {path !== null && explorerRoot && (
          <ContextMenuItem onSelect={() => void copyText(relativePath(explorerRoot, path))}>
            {text("frame.tabs.copyRelativePath")}
          </ContextMenuItem>
        )}
        {path !== null && <ContextMenuSeparator />}
        <ContextMenuItem onSelect={onClose}>{text("frame.tabs.close")}</ContextMenuItem>
      </ContextMenuContent>
    </ContextMenu>
  );
}
