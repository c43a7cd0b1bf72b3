// Every started terminal tab, each with its pane tree, in one layer per tab: only the active
// tab's layer is visible, hidden terminals keep running.
import { Cancel01Icon, DragDropVerticalIcon, LayoutTwoColumnIcon, LayoutTwoRowIcon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import { type DragEvent, memo, type ReactNode, useCallback } from "react";
import { Group, Panel, Separator } from "react-resizable-panels";
import { useT } from "../../i18n";
import { useShortcutLabel } from "../../actions";
import { cn } from "../../lib/utils";
import { TerminalPane, type TerminalPaneHandle } from "../../terminal";
import { KeptLayer, SimpleTooltip } from "../../ui";
import { lifecycle } from "../lifecycle/lifecycle";
import { terminalHandles, terminalSearches } from "../model/handles";
import { dropZone, paneDragStore, usePaneDrag } from "../model/pane-drag-store";
import { firstLeaf, hasLeaf, leafCount } from "../../panes/pane-tree";
import { useWorkbenchTabs, workbenchTabs } from "../model/store";
import { type LeafId, MAX_PANES, type PaneLeaf, type PaneNode, type PaneZone, type TerminalTab } from "../../panes/types";

export const PANE_DRAG_TYPE = "application/x-tavro-pane";

export interface TerminalHostProps {
  /** Authorizes a directory a pane reported. */
  authorize: (dir: string) => Promise<unknown>;
  /** Closes the window through its quit guard. */
  closeWindow: () => void;
}

// Directories reported in this page and authorized (or being authorized).
const authorized = new Set<string>();

/** A pane reported a new directory: record it, and authorize a directory the first time. */
export function noteLeafCwd(leafId: LeafId, cwd: string, authorize: (dir: string) => Promise<unknown>): void {
  workbenchTabs().getState().setLeafCwd(leafId, cwd);
  if (authorized.has(cwd)) return;
  authorized.add(cwd);
  // A failed request is forgotten so that the next report retries.
  authorize(cwd).catch(() => authorized.delete(cwd));
}

/** A pane's shell ended: the last pane of the window's only tab closes the window. */
export function noteLeafExit(leafId: LeafId, closeWindow: () => void): void {
  const { tabs } = workbenchTabs().getState();
  const tab = tabs.find((t): t is TerminalTab => t.kind === "terminal" && hasLeaf(t.paneTree, leafId));
  if (!tab) return;
  if (tabs.length === 1 && leafCount(tab.paneTree) === 1) closeWindow();
  else workbenchTabs().getState().closePaneByLeaf(leafId);
}

export function TerminalHost({ authorize, closeWindow }: TerminalHostProps) {
  const tabs = useWorkbenchTabs((s) => s.tabs);
  const activeId = useWorkbenchTabs((s) => s.activeId);
  const started = tabs.filter((t): t is TerminalTab => t.kind === "terminal" && !t.cold);
  return (
    <div className="relative h-full w-full" data-testid="terminal-host">
      {started.map((tab) => (
        <KeptLayer key={tab.id} data-terminal-tab={tab.id} shown={tab.id === activeId}>
          <TerminalTabView tab={tab} visible={tab.id === activeId} authorize={authorize} closeWindow={closeWindow} />
        </KeptLayer>
      ))}
    </div>
  );
}

interface TabViewProps {
  tab: TerminalTab;
  visible: boolean;
  authorize: (dir: string) => Promise<unknown>;
  closeWindow: () => void;
}

function TerminalTabView(props: TabViewProps) {
  return <PaneTreeView node={props.tab.paneTree} {...props} panes={leafCount(props.tab.paneTree)} />;
}

function PaneTreeView({ node, ...rest }: TabViewProps & { node: PaneNode; panes: number }) {
  if (node.kind === "leaf") return <LeafView leaf={node} {...rest} />;
  const items: ReactNode[] = [];
  node.children.forEach((child, i) => {
    // Keyed by the first leaf, so re-arranging the tree keeps the terminals alive.
    const key = firstLeaf(child).id;
    // A line across the whole split: a column of panes (a "row" split) gets a vertical one.
    if (i > 0) {
      items.push(
        <Separator
          key={`sep-${key}`}
          data-testid="pane-divider"
          className={cn(
            "shrink-0 bg-border outline-none data-[separator=active]:bg-ring data-[separator=hover]:bg-ring/70",
            node.dir === "row" ? "w-px self-stretch" : "h-px w-full",
          )}
        />,
      );
    }
    items.push(
      <Panel key={key} id={`pane-${child.id}`} minSize="10%">
        <PaneTreeView node={child} {...rest} />
      </Panel>,
    );
  });
  return (
    <Group orientation={node.dir === "row" ? "horizontal" : "vertical"} className="h-full w-full">
      {items}
    </Group>
  );
}

const LeafView = memo(function LeafView({ leaf, tab, visible, panes, authorize, closeWindow }: TabViewProps & { leaf: PaneLeaf; panes: number }) {
  const active = tab.activeLeafId === leaf.id;
  const dragging = usePaneDrag((s) => s.draggingLeafId);
  const overLeaf = usePaneDrag((s) => s.overLeafId);
  const overZone = usePaneDrag((s) => s.overZone);

  const makeActive = () => {
    if (!active) workbenchTabs().getState().focusPane(tab.id, leaf.id);
  };
  const paneRef = useCallback(
    (handle: TerminalPaneHandle | null) => {
      terminalHandles.set(leaf.id, handle);
    },
    [leaf.id],
  );

  const onDragOver = (e: DragEvent<HTMLDivElement>) => {
    const from = paneDragStore.getState().draggingLeafId;
    if (from === null) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = "move";
    if (from === leaf.id) {
      paneDragStore.getState().setOver(null, null);
      return;
    }
    const r = e.currentTarget.getBoundingClientRect();
    paneDragStore.getState().setOver(leaf.id, dropZone(e.clientX - r.left, e.clientY - r.top, r.width, r.height));
  };
  const onDrop = (e: DragEvent<HTMLDivElement>) => {
    const drag = paneDragStore.getState();
    if (drag.draggingLeafId === null) return;
    e.preventDefault();
    if (drag.draggingLeafId !== leaf.id) {
      const r = e.currentTarget.getBoundingClientRect();
      const zone = dropZone(e.clientX - r.left, e.clientY - r.top, r.width, r.height);
      workbenchTabs().getState().swapPaneLeaves(tab.id, drag.draggingLeafId, leaf.id, zone);
    }
    drag.end();
  };

  // With several panes the active one carries a frame in the theme's accent colour.
  const marked = active && panes > 1;
  return (
    <div
      className="group/pane relative flex h-full w-full"
      data-pane-leaf={leaf.id}
      data-pane-active={active ? "" : undefined}
      onPointerDownCapture={makeActive}
      onFocusCapture={makeActive}
      onDragOver={onDragOver}
      onDrop={onDrop}
      onDragLeave={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null) && paneDragStore.getState().overLeafId === leaf.id) {
          paneDragStore.getState().setOver(null, null);
        }
      }}
    >
      {/* The terminal keeps clear of the frame and of the controls' strip on the right. */}
      <div className="relative min-w-0 flex-1 p-0.5">
      <TerminalPane
        ref={paneRef}
        leafId={leaf.id}
        visible={visible}
        focused={visible && active}
        initialCwd={leaf.cwd ?? tab.cwd ?? null}
        blocks={tab.blocks === true}
        shell={leaf.shell ?? null}
        onSearchReady={(search) => terminalSearches.set(leaf.id, search)}
        onShell={(shell) => workbenchTabs().getState().setLeafShell(leaf.id, shell)}
        onCwd={(cwd) => noteLeafCwd(leaf.id, cwd, authorize)}
        onExit={() => noteLeafExit(leaf.id, closeWindow)}
      />
      </div>
      <PaneControls tabId={tab.id} leafId={leaf.id} panes={panes} />
      {marked && (
        <div
          data-testid="pane-focus-mark"
          className="pointer-events-none absolute inset-0 z-10 rounded-[3px] ring-2 ring-primary ring-inset"
        />
      )}
      {dragging !== null && <DragOverlay self={dragging === leaf.id} zone={overLeaf === leaf.id ? overZone : null} />}
    </div>
  );
});

function ControlButton({
  label,
  icon,
  disabled,
  onClick,
}: {
  label: string;
  icon: IconSvgElement;
  disabled?: boolean;
  onClick: () => void;
}) {
  return (
    <SimpleTooltip content={label} side="bottom">
      {/* The wrapper keeps the tooltip working on a disabled button. */}
      <span className="inline-flex">
        <button
          type="button"
          aria-label={label}
          disabled={disabled}
          tabIndex={-1}
          onMouseDown={(e) => e.preventDefault()}
          onClick={onClick}
          className="inline-flex size-6 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-accent-foreground disabled:pointer-events-none disabled:opacity-40"
        >
          <HugeiconsIcon icon={icon} size={14} strokeWidth={1.8} />
        </button>
      </span>
    </SimpleTooltip>
  );
}

/** A control's label with the binding of its action, when the action has one. */
function withBinding(label: string, binding: string | null): string {
  return binding ? `${label}  ${binding}` : label;
}

function PaneControls({ tabId, leafId, panes }: { tabId: number; leafId: LeafId; panes: number }) {
  const t = useT();
  const full = panes >= MAX_PANES;
  const rightKey = useShortcutLabel("pane.splitRight", "joined");
  const downKey = useShortcutLabel("pane.splitDown", "joined");
  const maxText = t("terminal.pane.max", { count: MAX_PANES });
  const split = (dir: "row" | "col") => workbenchTabs().getState().splitActivePane(tabId, dir, leafId);
  return (
    <div
      data-testid="pane-controls"
      className="relative z-10 flex w-7 shrink-0 flex-col items-center gap-0.5 pt-1 opacity-0 transition-opacity duration-(--dur-fast) group-hover/pane:opacity-100 focus-within:opacity-100"
    >
      {panes > 1 && (
        <SimpleTooltip content={t("terminal.pane.move")} side="bottom">
          <span
            role="button"
            aria-label={t("terminal.pane.move")}
            tabIndex={-1}
            draggable
            onMouseDown={(e) => e.stopPropagation()}
            onDragStart={(e) => {
              e.dataTransfer.setData(PANE_DRAG_TYPE, String(leafId));
              e.dataTransfer.effectAllowed = "move";
              paneDragStore.getState().start(leafId);
            }}
            onDragEnd={() => paneDragStore.getState().end()}
            className="inline-flex size-6 cursor-grab items-center justify-center rounded-md text-muted-foreground hover:bg-accent"
          >
            <HugeiconsIcon icon={DragDropVerticalIcon} size={14} strokeWidth={1.8} />
          </span>
        </SimpleTooltip>
      )}
      <ControlButton
        label={full ? maxText : withBinding(t("terminal.pane.splitRight"), rightKey)}
        icon={LayoutTwoColumnIcon}
        disabled={full}
        onClick={() => split("row")}
      />
      <ControlButton
        label={full ? maxText : withBinding(t("terminal.pane.splitDown"), downKey)}
        icon={LayoutTwoRowIcon}
        disabled={full}
        onClick={() => split("col")}
      />
      {panes > 1 && (
        <ControlButton
          label={t("terminal.pane.close")}
          icon={Cancel01Icon}
          onClick={() => void lifecycle().handleClosePane(leafId)}
        />
      )}
    </div>
  );
}

const ZONE_CLASS: Record<Exclude<PaneZone, "center">, string> = {
  left: "inset-y-0 left-0 w-1/2",
  right: "inset-y-0 right-0 w-1/2",
  top: "inset-x-0 top-0 h-1/2",
  bottom: "inset-x-0 bottom-0 h-1/2",
};

function DragOverlay({ self, zone }: { self: boolean; zone: PaneZone | null }) {
  const t = useT();
  if (self) return <div className="pointer-events-none absolute inset-0 z-20 bg-background/50 ring-2 ring-ring ring-inset" />;
  return (
    <div className="pointer-events-none absolute inset-0 z-20 outline-1 outline-dashed -outline-offset-4 outline-border">
      {zone && (
        <div
          className={cn(
            "absolute flex items-center justify-center bg-primary/15 text-sm font-medium text-foreground ring-2 ring-primary/60 ring-inset",
            zone === "center" ? "inset-0" : ZONE_CLASS[zone],
          )}
        >
          {zone === "center" ? t("terminal.pane.swapHere") : t("terminal.pane.splitHere")}
        </div>
      )}
    </div>
  );
}
