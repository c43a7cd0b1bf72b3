// The space switcher's popover: every space, its tabs, and drag-and-drop to reorder spaces and
// move tabs between them. Its code loads when the switcher is first pointed at, focused or opened.
import { Add01Icon, ArrowDown01Icon, ArrowRight01Icon, Cancel01Icon, Delete02Icon, Edit02Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import { type KeyboardEvent, type PointerEvent, type ReactNode, useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useT } from "../../i18n";
import { cn } from "../../lib/utils";
import { Button, Kbd, SimpleTooltip } from "../../ui";
import { RenameInput } from "../tabs/TabBar";
import { TabIcon } from "../tabs/tab-icon";
import { tabHint, tabLabel } from "../model/labels";
import { useWorkbenchTabs } from "../model/store";
import type { WorkbenchTab } from "../../panes/types";
import { badgeLetter, spaceColor } from "./badge";
import type { SpaceActions } from "./space-actions";
import { useSpaces } from "./spaces-store";
import { type Drop, type Dragged, dragStarted, dropFor, type RowHit, spaceTabRows } from "./switcher-model";
import type { Space } from "./types";

// Expanded spaces and collapsed terminal groups, kept while the window lives.
const expandedSpaces = new Set<string>();
const collapsedGroups = new Set<number>();

interface DragState {
  dragged: Dragged;
  pointerId: number;
  startX: number;
  startY: number;
  started: boolean;
  x: number;
  y: number;
  hit: RowHit | null;
}

function rowUnder(x: number, y: number): RowHit | null {
  const el = document.elementFromPoint?.(x, y)?.closest<HTMLElement>("[data-switcher-row]");
  if (!el) return null;
  const r = el.getBoundingClientRect();
  const kind = el.dataset.switcherRow === "space" ? "space" : "tab";
  return { kind, id: el.dataset.rowId ?? "", upper: y < r.top + r.height / 2 };
}

export interface SpaceOverviewProps {
  actions: SpaceActions;
  onCloseTab: (tabId: number) => void;
  overviewBinding: string | null;
  close: () => void;
  /** The space whose name is being edited; kept by the switcher while the popover is closed. */
  renaming: string | null;
  setRenaming: (id: string | null) => void;
}

export function SpaceBadge({ space, active, className }: { space: Pick<Space, "name" | "color">; active: boolean; className?: string }) {
  const color = spaceColor(space);
  return (
    <span
      aria-hidden
      className={cn(
        "inline-flex size-5 shrink-0 items-center justify-center rounded-md text-2xs font-semibold",
        !active && "bg-muted text-muted-foreground",
        className,
      )}
      style={
        active
          ? {
              color,
              backgroundColor: `color-mix(in oklab, ${color} 16%, transparent)`,
              boxShadow: `inset 0 0 0 1px color-mix(in oklab, ${color} 35%, transparent)`,
            }
          : undefined
      }
    >
      {badgeLetter(space.name)}
    </span>
  );
}

export function SpaceOverview({ actions, onCloseTab, overviewBinding, close, renaming, setRenaming }: SpaceOverviewProps) {
  const t = useT();
  const spaces = useSpaces((s) => s.spaces);
  const activeId = useSpaces((s) => s.activeId);
  const tabs = useWorkbenchTabs((s) => s.tabs);
  const [, rerender] = useState(0);
  const [drag, setDrag] = useState<DragState | null>(null);
  const dragRef = useRef<DragState | null>(null);

  useEffect(() => {
    if (activeId) expandedSpaces.add(activeId);
  }, [activeId]);

  useEffect(() => {
    if (!drag?.started) return;
    const previous = document.body.style.userSelect;
    document.body.style.userSelect = "none";
    return () => {
      document.body.style.userSelect = previous;
    };
  }, [drag?.started]);

  const beginPress = (dragged: Dragged) => (e: PointerEvent<HTMLElement>) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest("button,input")) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    dragRef.current = { dragged, pointerId: e.pointerId, startX: e.clientX, startY: e.clientY, started: false, x: e.clientX, y: e.clientY, hit: null };
  };
  const onMove = (e: PointerEvent<HTMLElement>) => {
    const d = dragRef.current;
    if (!d || d.pointerId !== e.pointerId) return;
    if (!d.started && !dragStarted(e.clientX - d.startX, e.clientY - d.startY)) return;
    const next = { ...d, started: true, x: e.clientX, y: e.clientY, hit: rowUnder(e.clientX, e.clientY) };
    dragRef.current = next;
    setDrag(next);
  };
  /** Ends a press; answers whether it was a click (no drag started). */
  const endPress = (e: PointerEvent<HTMLElement>, apply: boolean): boolean => {
    const d = dragRef.current;
    if (!d || d.pointerId !== e.pointerId) return false;
    dragRef.current = null;
    setDrag(null);
    if (!d.started) return apply;
    if (apply) applyDrop(dropFor(d.dragged, d.hit, spaces.map((s) => s.id)));
    return false;
  };
  const applyDrop = (drop: Drop | null) => {
    if (!drop) return;
    if (drop.kind === "reorder-spaces") actions.reorderSpaces(drop.ids);
    else if (drop.kind === "tab-on-tab") actions.reorderTab(drop.tabId, drop.targetId, drop.edge);
    else actions.moveTabToSpace(drop.tabId, drop.spaceId);
  };

  const dropNow = drag?.started ? dropFor(drag.dragged, drag.hit, spaces.map((s) => s.id)) : null;
  const draggingForeignTab = drag?.started && drag.dragged.kind === "tab" ? drag.dragged.spaceId : null;
  const markFor = (kind: "space" | "tab", id: string): "before" | "after" | "into" | null => {
    if (!dropNow || !drag?.hit || drag.hit.kind !== kind || drag.hit.id !== id) return null;
    if (dropNow.kind === "tab-into-space") return "into";
    return drag.hit.upper ? "before" : "after";
  };

  const pressHandlers = (dragged: Dragged, onClick: () => void) => ({
    onPointerDown: beginPress(dragged),
    onPointerMove: onMove,
    onPointerUp: (e: PointerEvent<HTMLElement>) => {
      if (endPress(e, true)) onClick();
    },
    onPointerCancel: (e: PointerEvent<HTMLElement>) => void endPress(e, false),
  });

  const tabRow = (tab: WorkbenchTab, extra: { nested?: boolean; toggle?: { collapsed: boolean; onToggle: () => void } } = {}) => (
    <TabRow
      key={tab.id}
      tab={tab}
      {...extra}
      mark={markFor("tab", String(tab.id))}
      onClose={() => onCloseTab(tab.id)}
      onJump={() => {
        actions.jumpToTab(tab.id);
        close();
      }}
      press={(onClick) => pressHandlers({ kind: "tab", id: tab.id, spaceId: tab.spaceId }, onClick)}
    />
  );
  return (
    <>
      <div className="flex items-center justify-between px-2 py-1.5">
        <span className="text-xs font-medium text-muted-foreground">{t("spaces.title")}</span>
        {overviewBinding && <Kbd>{overviewBinding}</Kbd>}
      </div>
      <div className="max-h-[60vh] overflow-y-auto" role="list">
        {spaces.map((space) => {
          const expanded = expandedSpaces.has(space.id);
          const rows = spaceTabRows(tabs, space.id);
          const count = tabs.filter((tab) => tab.spaceId === space.id).length;
          const mark = markFor("space", space.id);
          return (
            <div key={space.id} role="listitem">
              <div
                data-switcher-row="space"
                data-row-id={space.id}
                data-testid="space-row"
                tabIndex={0}
                aria-current={space.id === activeId}
                onKeyDown={(e: KeyboardEvent) => {
                  if (e.key === "Enter" && renaming !== space.id) {
                    actions.switchSpace(space.id);
                    close();
                  }
                }}
                {...pressHandlers({ kind: "space", id: space.id }, () => {
                  actions.switchSpace(space.id);
                  close();
                })}
                className={cn(
                  "group relative flex h-8 cursor-default select-none items-center gap-1.5 rounded-md px-1 text-sm outline-none",
                  "hover:bg-accent/60 focus-visible:ring-2 focus-visible:ring-ring/50",
                  space.id === activeId && "bg-accent/40",
                  mark === "into" && "ring-2 ring-primary/60 ring-inset bg-primary/10",
                )}
              >
                <DropLine mark={mark} />
                <RowButton
                  label={expanded ? t("spaces.collapse") : t("spaces.expand")}
                  icon={expanded ? ArrowDown01Icon : ArrowRight01Icon}
                  onClick={() => {
                    if (expanded) expandedSpaces.delete(space.id);
                    else expandedSpaces.add(space.id);
                    rerender((n) => n + 1);
                  }}
                />
                <SpaceBadge space={space} active={space.id === activeId} />
                {renaming === space.id ? (
                  <RenameInput
                    initial={space.name}
                    ariaLabel={t("spaces.rename")}
                    commitOnBlur={() => true}
                    className="h-6 flex-1"
                    onDone={(value) => {
                      setRenaming(null);
                      const name = value?.trim() ?? "";
                      if (name !== "") actions.renameSpace(space.id, name);
                    }}
                  />
                ) : (
                  <span className="min-w-0 flex-1 truncate">{space.name}</span>
                )}
                {renaming !== space.id && (
                  <>
                    <span className="px-1 text-xs tabular-nums text-muted-foreground group-hover:hidden">{count}</span>
                    <span className="hidden items-center group-hover:flex">
                      <RowButton label={t("spaces.rename")} icon={Edit02Icon} onClick={() => setRenaming(space.id)} />
                      <RowButton label={t("spaces.newTab")} icon={Add01Icon} onClick={() => actions.newTabInSpace(space.id)} />
                      {spaces.length > 1 && (
                        <RowButton label={t("spaces.remove")} icon={Delete02Icon} onClick={() => actions.deleteSpace(space.id)} />
                      )}
                    </span>
                  </>
                )}
              </div>
              {expanded && (
                <div className="ml-4 border-l border-border pl-1">
                  {count === 0 && (
                    <div className="px-2 py-1 text-xs text-muted-foreground">
                      {draggingForeignTab !== null && draggingForeignTab !== space.id ? t("spaces.dropHere") : t("spaces.noTabs")}
                    </div>
                  )}
                  {rows.bar.map(({ tab, files }) => {
                    const collapsed = collapsedGroups.has(tab.id);
                    return (
                      <div key={tab.id}>
                        {tabRow(tab, {
                          toggle:
                            files.length > 0
                              ? {
                                  collapsed,
                                  onToggle: () => {
                                    if (collapsed) collapsedGroups.delete(tab.id);
                                    else collapsedGroups.add(tab.id);
                                    rerender((n) => n + 1);
                                  },
                                }
                              : undefined,
                        })}
                        {!collapsed && files.map((file) => tabRow(file, { nested: true }))}
                      </div>
                    );
                  })}
                  {rows.orphans.map((file) => tabRow(file))}
                </div>
              )}
            </div>
          );
        })}
      </div>
      <div className="mt-1 border-t border-border pt-1">
        <Button
          variant="ghost"
          size="sm"
          className="w-full justify-start"
          onClick={() => {
            actions.newSpace();
            close();
          }}
        >
          <HugeiconsIcon icon={Add01Icon} strokeWidth={1.8} />
          {t("spaces.newSpace")}
        </Button>
      </div>
      {drag?.started && <DragLabel drag={drag} spaces={spaces} tabs={tabs} />}
    </>
  );
}

function RowButton({ label, icon, onClick }: { label: string; icon: IconSvgElement; onClick: () => void }) {
  return (
    <SimpleTooltip content={label} side="bottom">
      <button
        type="button"
        aria-label={label}
        onClick={(e) => {
          e.stopPropagation();
          onClick();
        }}
        className="inline-flex size-5 shrink-0 items-center justify-center rounded-sm text-muted-foreground hover:bg-muted hover:text-foreground"
      >
        <HugeiconsIcon icon={icon} size={12} strokeWidth={2} />
      </button>
    </SimpleTooltip>
  );
}

function DropLine({ mark }: { mark: "before" | "after" | "into" | null }) {
  if (mark !== "before" && mark !== "after") return null;
  return <span aria-hidden className={cn("pointer-events-none absolute inset-x-1 h-0.5 rounded-full bg-primary", mark === "before" ? "-top-px" : "-bottom-px")} />;
}

function TabRow({
  tab,
  nested = false,
  mark,
  toggle,
  onClose,
  onJump,
  press,
}: {
  tab: WorkbenchTab;
  nested?: boolean;
  mark: "before" | "after" | "into" | null;
  toggle?: { collapsed: boolean; onToggle: () => void } | undefined;
  onClose: () => void;
  onJump: () => void;
  press: (onClick: () => void) => Record<string, (e: PointerEvent<HTMLElement>) => void>;
}) {
  const t = useT();
  const hint = tabHint(tab);
  return (
    <div
      data-switcher-row="tab"
      data-row-id={tab.id}
      data-testid="switcher-tab-row"
      tabIndex={0}
      onKeyDown={(e) => {
        if (e.key === "Enter") onJump();
      }}
      {...press(onJump)}
      className={cn(
        "group relative flex h-7 cursor-default select-none items-center gap-1.5 rounded-md px-1 text-xs outline-none",
        "hover:bg-accent/60 focus-visible:ring-2 focus-visible:ring-ring/50",
        nested && "ml-4",
      )}
    >
      <DropLine mark={mark} />
      {toggle ? (
        <RowButton label={toggle.collapsed ? t("spaces.expand") : t("spaces.collapse")} icon={toggle.collapsed ? ArrowRight01Icon : ArrowDown01Icon} onClick={toggle.onToggle} />
      ) : (
        <span className="size-5 shrink-0" />
      )}
      <TabIcon tab={tab} size={13} className="shrink-0 text-muted-foreground" />
      <span className="min-w-0 flex-1 truncate">{tabLabel(tab)}</span>
      {hint && <span className="max-w-24 shrink-0 truncate text-muted-foreground">{hint}</span>}
      <span className="opacity-0 group-hover:opacity-100">
        <RowButton label={t("spaces.closeTab")} icon={Cancel01Icon} onClick={onClose} />
      </span>
    </div>
  );
}

function DragLabel({ drag, spaces, tabs }: { drag: DragState; spaces: Space[]; tabs: WorkbenchTab[] }) {
  let content: ReactNode = null;
  if (drag.dragged.kind === "space") {
    const id = drag.dragged.id;
    const space = spaces.find((s) => s.id === id);
    if (space)
      content = (
        <>
          <span className="size-2 rounded-full" style={{ backgroundColor: spaceColor(space) }} />
          {space.name}
        </>
      );
  } else {
    const id = drag.dragged.id;
    const tab = tabs.find((t) => t.id === id);
    if (tab)
      content = (
        <>
          <TabIcon tab={tab} size={13} />
          {tabLabel(tab)}
        </>
      );
  }
  if (!content) return null;
  // In the body: the popover's own transform would move a fixed element.
  return createPortal(
    <div
      className="pointer-events-none fixed z-[60] flex items-center gap-1.5 rounded-md border border-border bg-popover px-2 py-1 text-xs shadow-lg"
      style={{ left: drag.x + 12, top: drag.y + 8 }}
    >
      {content}
    </div>,
    document.body,
  );
}
