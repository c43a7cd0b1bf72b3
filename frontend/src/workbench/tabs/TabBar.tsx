// The tab bar of the active space: its terminal and preview tabs, the new-tab menu and, while
// the bar overflows, the list of all tabs.
import { ArrowDown01Icon, Cancel01Icon, Tick02Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import {
  type KeyboardEvent,
  type PointerEvent,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type WheelEvent,
} from "react";
import { cn } from "../../lib/utils";
import { Button, returnFocus, SimpleTooltip } from "../../ui";
import { dragRegion } from "../frame/drag-region";
import { useShellText } from "../frame/texts";
import { useActiveSpaceId } from "../spaces/active-space";
import { currentWorkbenchTabId } from "../model/derive";
import { tabLabel } from "../model/labels";
import { useWorkbenchTabs, workbenchTabs } from "../model/store";
import { barTabsOf } from "../model/tab-ops";
import type { BarTab, WorkbenchTab } from "../../panes/types";
import { copyText } from "../../lib/path-actions";
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from "../../ui/menu";
import { NewTabMenu } from "./NewTabMenu";
import { TabIcon } from "./tab-icon";

/** Horizontal movement after which a press on a tab becomes a drag. */
export const TAB_DRAG_THRESHOLD_PX = 4;

/** The gap under a pointer: how many tabs have their horizontal middle left of it. */
export function gapAt(x: number, middles: readonly number[]): number {
  return middles.filter((m) => m < x).length;
}

export interface TabBarProps {
  /** Narrow title bar: narrower tabs, shorter labels. */
  compact?: boolean;
  /** Closes a tab with the window's confirmations. */
  onCloseTab: (tabId: number) => void;
  className?: string;
}

interface Drag {
  tabId: number;
  pointerId: number;
  startX: number;
  started: boolean;
  gap: number;
}

export function TabBar({ compact = false, onCloseTab, className }: TabBarProps) {
  const text = useShellText();
  const spaceId = useActiveSpaceId();
  const tabs = useWorkbenchTabs((s) => s.tabs);
  const activeId = useWorkbenchTabs((s) => s.activeId);
  const barTabs = useMemo(() => barTabsOf(tabs, spaceId), [tabs, spaceId]);
  const current = currentWorkbenchTabId(tabs, activeId, spaceId);
  const canClose = barTabs.length > 1;

  const scroller = useRef<HTMLDivElement>(null);
  const elements = useRef(new Map<number, HTMLElement>());
  const [highlight, setHighlight] = useState<{ left: number; width: number; animate: boolean } | null>(null);
  const [overflow, setOverflow] = useState(false);
  const [renamingId, setRenamingId] = useState<number | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const dragRef = useRef<Drag | null>(null);

  // Tabs present when the bar first appeared do not play the entrance animation.
  const initialIds = useRef<Set<number> | null>(null);
  initialIds.current ??= new Set(barTabs.map((t) => t.id));

  const measure = useCallback(() => {
    const box = scroller.current;
    if (box) setOverflow(box.scrollWidth - box.clientWidth > 1);
    const el = elements.current.get(current);
    if (!el) {
      setHighlight(null);
      return;
    }
    setHighlight((prev) => {
      const next = { left: el.offsetLeft, width: el.offsetWidth, animate: prev !== null };
      return prev && prev.left === next.left && prev.width === next.width && prev.animate === next.animate ? prev : next;
    });
  }, [current]);

  useLayoutEffect(measure, [measure, barTabs, compact, renamingId]);

  useEffect(() => {
    const box = scroller.current;
    if (!box || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => measure());
    observer.observe(box);
    for (const el of elements.current.values()) observer.observe(el);
    return () => observer.disconnect();
  }, [measure, barTabs]);

  useEffect(() => {
    elements.current.get(current)?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [current]);

  const select = (id: number) => workbenchTabs().getState().setActiveId(id);

  const onPointerDown = (tab: BarTab) => (e: PointerEvent<HTMLElement>) => {
    if (e.button !== 0 || renamingId === tab.id) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const d: Drag = { tabId: tab.id, pointerId: e.pointerId, startX: e.clientX, started: false, gap: 0 };
    dragRef.current = d;
  };

  const onPointerMove = (e: PointerEvent<HTMLElement>) => {
    const d = dragRef.current;
    if (!d || d.pointerId !== e.pointerId) return;
    if (!d.started && Math.abs(e.clientX - d.startX) <= TAB_DRAG_THRESHOLD_PX) return;
    const middles = barTabs.map((t) => {
      const r = elements.current.get(t.id)?.getBoundingClientRect();
      return r ? r.left + r.width / 2 : Number.POSITIVE_INFINITY;
    });
    const next = { ...d, started: true, gap: gapAt(e.clientX, middles) };
    dragRef.current = next;
    setDrag(next);
  };

  const endDrag = (e: PointerEvent<HTMLElement>, apply: boolean) => {
    const d = dragRef.current;
    if (!d || d.pointerId !== e.pointerId) return;
    dragRef.current = null;
    setDrag(null);
    if (!apply) return;
    if (d.started) workbenchTabs().getState().reorderTabByGap(d.tabId, d.gap);
    else select(d.tabId);
  };

  const onWheel = (e: WheelEvent) => {
    const box = scroller.current;
    if (!box || box.scrollWidth - box.clientWidth <= 1 || Math.abs(e.deltaY) <= Math.abs(e.deltaX)) return;
    box.scrollLeft += e.deltaY;
  };

  const draggedIndex = drag?.started ? barTabs.findIndex((t) => t.id === drag.tabId) : -1;
  const showMarker = drag?.started === true && drag.gap !== draggedIndex && drag.gap !== draggedIndex + 1;
  const markerLeft = (() => {
    if (!showMarker || !drag) return 0;
    const after = barTabs[drag.gap];
    const el = after ? elements.current.get(after.id) : elements.current.get(barTabs[barTabs.length - 1]?.id ?? -1);
    if (!el) return 0;
    return after ? el.offsetLeft - 1 : el.offsetLeft + el.offsetWidth - 1;
  })();

  return (
    <div className={cn("flex h-full min-w-0 items-center gap-0.5", className)} data-testid="tab-bar" {...dragRegion}>
      <div
        ref={scroller}
        data-testid="tab-scroller"
        onWheel={onWheel}
        className="relative flex h-full min-w-0 items-center overflow-x-auto overflow-y-hidden [scrollbar-width:none] [&::-webkit-scrollbar]:hidden"
        {...dragRegion}
      >
        {/* The tabs share the bar's width (down to a minimum each) before it scrolls, so none is
            pushed out of sight while there is room to show the start of every label. */}
        <div role="tablist" aria-label={text("frame.tabs.tabs")} className="relative flex h-8 min-w-0 items-center gap-0.5" {...dragRegion}>
          {highlight && (
            <div
              aria-hidden
              className="pointer-events-none absolute top-0 h-8 rounded-md bg-accent shadow-sm"
              style={{
                left: highlight.left,
                width: highlight.width,
                transition: highlight.animate
                  ? "left var(--dur-base) var(--ease-premium), width var(--dur-base) var(--ease-premium)"
                  : undefined,
              }}
            />
          )}
          {barTabs.map((tab) => (
            <BarTabItem
              key={tab.id}
              tab={tab}
              compact={compact}
              highlighted={tab.id === current}
              canClose={canClose}
              entering={!initialIds.current?.has(tab.id)}
              dimmed={drag?.started === true && drag.tabId === tab.id}
              renaming={renamingId === tab.id}
              elementRef={(el) => {
                if (el) elements.current.set(tab.id, el);
                else elements.current.delete(tab.id);
              }}
              onPointerDown={onPointerDown(tab)}
              onPointerMove={onPointerMove}
              onPointerUp={(e) => endDrag(e, true)}
              onPointerCancel={(e) => endDrag(e, false)}
              onClose={() => onCloseTab(tab.id)}
              onStartRename={() => setRenamingId(tab.id)}
              onEndRename={(value) => {
                setRenamingId(null);
                returnFocus();
                if (value !== null) workbenchTabs().getState().updateTab(tab.id, { customTitle: value.trim() });
              }}
            />
          ))}
          {showMarker && (
            <div aria-hidden className="pointer-events-none absolute top-1 h-6 w-0.5 rounded-full bg-primary" style={{ left: markerLeft }} />
          )}
        </div>
      </div>
      {overflow && <AllTabsMenu tabs={barTabs} current={current} onSelect={select} label={text("frame.tabs.allTabs")} />}
      <NewTabMenu compact={compact} />
    </div>
  );
}

interface BarTabItemProps {
  tab: BarTab;
  compact: boolean;
  highlighted: boolean;
  canClose: boolean;
  entering: boolean;
  dimmed: boolean;
  renaming: boolean;
  elementRef: (el: HTMLElement | null) => void;
  onPointerDown: (e: PointerEvent<HTMLElement>) => void;
  onPointerMove: (e: PointerEvent<HTMLElement>) => void;
  onPointerUp: (e: PointerEvent<HTMLElement>) => void;
  onPointerCancel: (e: PointerEvent<HTMLElement>) => void;
  onClose: () => void;
  onStartRename: () => void;
  onEndRename: (value: string | null) => void;
}

function BarTabItem(props: BarTabItemProps) {
  const { tab, compact, highlighted, canClose, renaming } = props;
  const text = useShellText();
  const label = tabLabel(tab);
  const body = (
    <div
      ref={props.elementRef}
      role="tab"
      aria-selected={highlighted}
      data-tab-id={tab.id}
      data-testid="bar-tab"
      tabIndex={highlighted ? 0 : -1}
      title={label}
      onPointerDown={props.onPointerDown}
      onPointerMove={props.onPointerMove}
      onPointerUp={props.onPointerUp}
      onPointerCancel={props.onPointerCancel}
      onMouseDown={(e) => {
        // The middle button never starts auto-scrolling.
        if (e.button === 1) e.preventDefault();
      }}
      onAuxClick={(e) => {
        if (e.button === 1 && canClose) props.onClose();
      }}
      onKeyDown={(e: KeyboardEvent) => {
        if (e.key === "Enter" || e.key === " ") workbenchTabs().getState().setActiveId(tab.id);
      }}
      className={cn(
        "group relative z-[1] flex h-8 cursor-default select-none items-center gap-1.5 rounded-md text-sm outline-none",
        // Room for the start of the label (some six characters) before the bar scrolls, and on
        // the right for the close button, which shows on hover: it never covers the label.
        renaming ? "shrink-0" : compact ? "min-w-20 shrink" : "min-w-[6.5rem] shrink",
        compact ? "max-w-32 pl-2" : "max-w-52 pl-2.5",
        canClose && !renaming ? "pr-6" : compact ? "pr-2" : "pr-2.5",
        highlighted ? "text-foreground" : "text-muted-foreground hover:text-foreground",
        "focus-visible:ring-2 focus-visible:ring-ring/50",
        props.entering && "tavro-tab-in",
        props.dimmed && "opacity-40",
      )}
    >
      <TabIcon tab={tab} className="shrink-0" />
      {renaming ? (
        <RenameInput initial={label} onDone={props.onEndRename} ariaLabel={text("frame.tabs.renameTab")} />
      ) : (
        <span className={cn("min-w-0 truncate", compact && "max-w-20")}>{label}</span>
      )}
      {canClose && !renaming && (
        <button
          type="button"
          aria-label={text("frame.tabs.closeTab")}
          title={text("frame.tabs.closeTab")}
          tabIndex={-1}
          onPointerDown={(e) => e.stopPropagation()}
          onClick={(e) => {
            e.stopPropagation();
            props.onClose();
          }}
          // In the tab's right padding, kept free for it.
          className="absolute top-1/2 right-1.5 inline-flex size-4 -translate-y-1/2 items-center justify-center rounded-sm bg-muted opacity-0 hover:bg-accent group-hover:opacity-100 focus-visible:opacity-100"
        >
          <HugeiconsIcon icon={Cancel01Icon} size={11} strokeWidth={2} />
        </button>
      )}
    </div>
  );
  if (tab.kind !== "terminal") return body;
  return (
    <ContextMenu modal={false}>
      <ContextMenuTrigger asChild>{body}</ContextMenuTrigger>
      {/* Closing the menu leaves the focus where it was. */}
      <ContextMenuContent onCloseAutoFocus={(e) => e.preventDefault()}>
        <ContextMenuItem onSelect={props.onStartRename}>{text("frame.tabs.rename")}</ContextMenuItem>
        {tab.cwd && <ContextMenuItem onSelect={() => void copyText(tab.cwd ?? "")}>{text("frame.tabs.copyPath")}</ContextMenuItem>}
        {canClose && (
          <>
            <ContextMenuSeparator />
            <ContextMenuItem onSelect={props.onClose}>{text("frame.tabs.close")}</ContextMenuItem>
          </>
        )}
      </ContextMenuContent>
    </ContextMenu>
  );
}

/** The in-place rename: Enter commits, Escape cancels, leaving commits a real change; once. */
export function RenameInput({
  initial,
  onDone,
  ariaLabel = "Rename tab",
  commitOnBlur = (value: string) => value.trim() !== initial.trim(),
  className,
}: {
  initial: string;
  onDone: (value: string | null) => void;
  ariaLabel?: string;
  commitOnBlur?: (value: string) => boolean;
  className?: string;
}) {
  const input = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  const finish = (value: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(value);
  };
  useEffect(() => {
    // After a menu has closed, so that the menu does not take the focus back.
    const frame = requestAnimationFrame(() => {
      input.current?.focus();
      input.current?.select();
    });
    return () => cancelAnimationFrame(frame);
  }, []);
  return (
    <input
      ref={input}
      aria-label={ariaLabel}
      defaultValue={initial}
      onPointerDown={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") finish(e.currentTarget.value);
        else if (e.key === "Escape") finish(null);
      }}
      onBlur={(e) => {
        const value = e.currentTarget.value;
        finish(document.hasFocus() && commitOnBlur(value) ? value : null);
      }}
      className={cn("h-6 w-28 min-w-0 rounded-sm border border-ring bg-background px-1 text-sm text-foreground outline-none", className)}
    />
  );
}

/** "All tabs" / "All files": every tab of a strip, the current one checked. */
export function AllTabsMenu({
  tabs,
  current,
  onSelect,
  label,
}: {
  tabs: readonly WorkbenchTab[];
  current: number;
  onSelect: (id: number) => void;
  label: string;
}) {
  const text = useShellText();
  return (
    <DropdownMenu modal={false}>
      <SimpleTooltip content={label}>
        <DropdownMenuTrigger asChild>
          <Button variant="ghost" size="icon-xs" aria-label={label}>
            <HugeiconsIcon icon={ArrowDown01Icon} strokeWidth={1.8} />
          </Button>
        </DropdownMenuTrigger>
      </SimpleTooltip>
      <DropdownMenuContent align="end" className="max-h-[60vh] w-64 overflow-y-auto">
        {tabs.map((tab) => (
          <DropdownMenuItem key={tab.id} onSelect={() => onSelect(tab.id)} icon={<TabIcon tab={tab} />}>
            <span className="min-w-0 flex-1 truncate">{tabLabel(tab)}</span>
            {tab.id === current && <HugeiconsIcon icon={Tick02Icon} size={14} aria-label={text("frame.tabs.active")} />}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
