// The main window's frame: title bar, the resizable row of sidebar, workspace and AI dock, and
// the status bar. Zen mode hides the two bars and shows how to leave it.
import { type ReactNode, useEffect, useRef } from "react";
import { Group, type LayoutChangedMeta, Panel, type PanelImperativeHandle, Separator } from "react-resizable-panels";
import { ThemedToaster } from "../../theme";
import { frameStore, useFrame } from "./frame-store";
import { Sidebar, type SidebarProps } from "./Sidebar";
import { StatusBar, type StatusBarProps } from "./StatusBar";
import { DOCK_MAX, DOCK_MIN, SIDEBAR_MAX, SIDEBAR_MIN } from "./storage";
import { TitleBar, type TitleBarProps } from "./TitleBar";
import { ZenControls } from "./ZenControls";

export const OPEN_SOURCE_CONTROL_EVENT = "tavro:open-source-control";

export interface MainFrameProps {
  titleBar: TitleBarProps;
  sidebar?: SidebarProps;
  statusBar: StatusBarProps;
  /** The file tab strip and the content host. */
  workspace: ReactNode;
  /**
   * The AI dock's view, given whether it is opening or closing. The dock's region is there while
   * the frame's dock is open (the window opens it only while someone can answer) and for a moment
   * after it closes.
   */
  renderDock?: (open: boolean) => ReactNode;
}

function ResizeHandle() {
  return (
    <Separator className="group relative w-px shrink-0 bg-border outline-none data-[separator=active]:bg-primary data-[separator=hover]:bg-primary/60">
      <span className="absolute top-1/2 left-1/2 h-6 w-1 -translate-x-1/2 -translate-y-1/2 rounded-full bg-border opacity-0 transition-opacity group-hover:opacity-100" />
    </Separator>
  );
}

export function MainFrame({ titleBar, sidebar, statusBar, workspace, renderDock }: MainFrameProps) {
  const zen = useFrame((s) => s.zen);
  const collapsed = useFrame((s) => s.sidebarCollapsed);
  const dockOpen = useFrame((s) => s.dockOpen);
  const dockMounted = useFrame((s) => s.dockMounted);
  const dockWidth = useFrame((s) => s.dockWidth);
  const sidebarRef = useRef<PanelImperativeHandle | null>(null);
  const dockRef = useRef<PanelImperativeHandle | null>(null);
  // The panels take their first sizes from storage once; later sizes come from the user.
  const initial = useRef({ sidebar: collapsed ? 0 : frameStore().getState().sidebarWidth });

  useEffect(() => {
    const panel = sidebarRef.current;
    if (!panel) return;
    if (collapsed && !panel.isCollapsed()) panel.collapse();
    // A collapsed sidebar opens at its remembered width, never at the minimum.
    else if (!collapsed && panel.isCollapsed()) panel.resize(frameStore().getState().sidebarWidth);
  }, [collapsed]);

  useEffect(() => () => frameStore().getState().dispose(), []);

  // The AI dock asks for the changes view this way.
  useEffect(() => {
    const open = () => frameStore().getState().openSidebarOn("source-control");
    window.addEventListener(OPEN_SOURCE_CONTROL_EVENT, open);
    return () => window.removeEventListener(OPEN_SOURCE_CONTROL_EVENT, open);
  }, []);

  const onLayoutChanged = (_layout: unknown, meta: LayoutChangedMeta) => {
    if (!meta.isUserInteraction) return;
    // Only the panel the user moved is remembered; its neighbours keep their stored widths.
    const frame = frameStore().getState();
    const side = sidebarRef.current?.getSize().inPixels;
    if (side !== undefined) {
      const px = Math.max(0, side);
      const changed = frame.sidebarCollapsed ? px > 0 : px === 0 || Math.abs(px - frame.sidebarWidth) >= 1;
      if (changed) frame.sidebarResized(px);
    }
    const dock = dockRef.current?.getSize().inPixels;
    if (dock !== undefined && dockMounted && Math.abs(dock - frame.dockWidth) >= 1) frame.dockResized(dock);
  };

  return (
    <div data-testid="main-frame" data-zen={zen || undefined} className="relative flex h-full flex-col bg-background text-foreground">
      {!zen && <TitleBar {...titleBar} />}
      {zen && <ZenControls />}
      <Group
        orientation="horizontal"
        className="zoom-content min-h-0 flex-1"
        resizeTargetMinimumSize={{ coarse: 24, fine: 16 }}
        onLayoutChanged={onLayoutChanged}
      >
        <Panel
          id="sidebar"
          panelRef={sidebarRef}
          defaultSize={initial.current.sidebar}
          minSize={SIDEBAR_MIN}
          maxSize={SIDEBAR_MAX}
          collapsible
          collapsedSize={0}
          groupResizeBehavior="preserve-pixel-size"
        >
          <Sidebar {...sidebar} />
        </Panel>
        <ResizeHandle />
        <Panel id="workspace" minSize="30%">
          <div data-testid="workspace-body" className="flex h-full min-w-0 flex-col">
            {workspace}
          </div>
        </Panel>
        {dockMounted && (
          <>
            <ResizeHandle />
            <Panel
              id="ai-dock"
              panelRef={dockRef}
              defaultSize={dockWidth}
              minSize={DOCK_MIN}
              maxSize={DOCK_MAX}
              groupResizeBehavior="preserve-pixel-size"
            >
              <aside
                data-testid="ai-dock-view"
                data-ai-dock=""
                data-state={dockOpen ? "open" : "closing"}
                className="h-full border-l border-border bg-background"
              >
                {renderDock?.(dockOpen)}
              </aside>
            </Panel>
          </>
        )}
      </Group>
      {!zen && <StatusBar {...statusBar} />}
      <ThemedToaster position="bottom-right" offset={{ right: dockOpen ? dockWidth + 16 : 16, bottom: 40 }} />
    </div>
  );
}
