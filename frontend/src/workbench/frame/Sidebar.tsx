// The sidebar: the active view over a switcher between "Files" and "Changes". The explorer and
// the source-control panel belong to their own subsystems; the frame gives them a region each.
import { Files01Icon, GitCompareIcon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import type { ReactNode } from "react";
import { cn } from "../../lib/utils";
import { keyboardStaysWithWork } from "../../ui";
import { frameStore, useFrame } from "./frame-store";
import type { SidebarView } from "./storage";
import { useShellText } from "./texts";

export interface SidebarProps {
  explorer?: ReactNode;
  sourceControl?: ReactNode;
  /** Changed files shown on the "Changes" button. */
  changedCount?: number;
}

export function changeBadge(count: number): string | null {
  if (count <= 0) return null;
  return count > 99 ? "99+" : String(count);
}

function SwitchButton({ view, label, icon, badge }: { view: SidebarView; label: string; icon: typeof Files01Icon; badge?: string | null }) {
  const current = useFrame((s) => s.sidebarView);
  return (
    <button
      type="button"
      aria-pressed={current === view}
      data-testid={`sidebar-switch-${view}`}
      onClick={() => frameStore().getState().chooseSidebarView(view)}
      className={cn(
        "relative inline-flex h-7 min-w-0 flex-1 items-center justify-center gap-1.5 rounded-md px-2 text-xs text-muted-foreground",
        "hover:bg-sidebar-accent hover:text-sidebar-accent-foreground",
        "aria-pressed:bg-sidebar-accent aria-pressed:text-sidebar-accent-foreground",
      )}
    >
      <HugeiconsIcon icon={icon} size={14} />
      <span className="truncate">{label}</span>
      {badge && (
        <span className="shrink-0 rounded-full bg-primary px-1.5 text-[10px] leading-4 text-primary-foreground">{badge}</span>
      )}
    </button>
  );
}

function EmptyView({ testId }: { testId: string }) {
  const text = useShellText();
  return (
    <div data-testid={testId} tabIndex={-1} className="flex h-full items-center justify-center p-4 text-center text-xs text-muted-foreground outline-none">
      {text("frame.sidebarEmpty")}
    </div>
  );
}

export function Sidebar({ explorer, sourceControl, changedCount = 0 }: SidebarProps) {
  const text = useShellText();
  const view = useFrame((s) => s.sidebarView);
  return (
    <div data-testid="sidebar-body" className="flex h-full min-w-0 flex-col bg-sidebar text-sidebar-foreground">
      <div className="min-h-0 flex-1 overflow-hidden" data-sidebar-view={view}>
        {view === "explorer"
          ? (explorer ?? <EmptyView testId="sidebar-explorer" />)
          : (sourceControl ?? <EmptyView testId="sidebar-source-control" />)}
      </div>
      <div className="flex h-9 shrink-0 items-center gap-1 border-t border-sidebar-border px-1.5" {...keyboardStaysWithWork}>
        <SwitchButton view="explorer" label={text("sidebar.files")} icon={Files01Icon} />
        <SwitchButton view="source-control" label={text("sidebar.changes")} icon={GitCompareIcon} badge={changeBadge(changedCount)} />
      </div>
    </div>
  );
}
