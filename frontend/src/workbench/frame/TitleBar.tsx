// The title bar: sidebar and palette buttons, the notification centre, the space switcher and
// tab bar, a drag area, the find box, the AI dock toggle, settings and the window controls.
import { AiChat02Icon, CommandIcon, Settings01Icon, SidebarLeftIcon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { type ReactNode, useEffect, useRef, useState } from "react";
import { WindowControls } from "../../appearance/window-controls";
import { runAction, useHasAction, useShortcutLabel } from "../../actions";
import { drawsWindowChrome, isMac } from "../../lib/platform";
import { cn } from "../../lib/utils";
import { keyboardStaysWithWork, SimpleTooltip } from "../../ui";
import { native } from "../../lib/native";
import { dragRegion, dragRegionHandlers } from "./drag-region";
import { FindBox } from "./FindBox";
import { frameStore, useFrame } from "./frame-store";
import { useShellText } from "./texts";

/** Below this width the tab bar and the find box are compact. */
export const COMPACT_TITLE_BAR_PX = 720;

const ICON_BUTTON =
  "inline-flex size-7 shrink-0 items-center justify-center rounded-md text-muted-foreground outline-none hover:bg-accent hover:text-accent-foreground focus-visible:ring-2 focus-visible:ring-ring/50 aria-pressed:bg-accent aria-pressed:text-accent-foreground";

function IconButton({ label, tip, onClick, pressed, testId, children }: {
  label: string;
  /** The tooltip, when it says more than the label (a binding). */
  tip?: string;
  onClick?: () => void;
  pressed?: boolean;
  testId?: string;
  children: ReactNode;
}) {
  return (
    <SimpleTooltip content={tip ?? label} side="bottom">
      <button type="button" aria-label={label} aria-pressed={pressed} data-testid={testId} onClick={onClick} className={ICON_BUTTON}>
        {children}
      </button>
    </SimpleTooltip>
  );
}

/** A tooltip text with the binding that does the same, when there is one. */
function withKey(label: string, binding: string | null): string {
  return binding ? `${label}  ·  ${binding}` : label;
}

export interface TitleBarProps {
  spaceSwitcher?: ReactNode;
  /** The tab bar, told whether it must be compact. */
  renderTabBar?: (compact: boolean) => ReactNode;
  /** The agent notification centre. */
  notifications?: ReactNode;
  /** Someone can answer in the AI dock: the "Claude" button toggles it. */
  aiAvailable?: boolean;
}

/**
 * The palette button shows while the palette's action is registered, the AI dock toggle while
 * the dock has someone to answer and its action is registered; both run those actions, so the
 * bindings in their tooltips are the keys that do the same.
 */
export function TitleBar({ spaceSwitcher, renderTabBar, notifications, aiAvailable: aiOffered = false }: TitleBarProps) {
  const hasPalette = useHasAction("commandPalette.open");
  const aiAvailable = useHasAction("ai.toggle") && aiOffered;
  const paletteKey = useShortcutLabel("commandPalette.open", "joined");
  const aiBinding = useShortcutLabel("ai.toggle", "joined");
  const settingsKey = useShortcutLabel("settings.open", "joined");
  const text = useShellText();
  const dockOpen = useFrame((s) => s.dockOpen);
  const bar = useRef<HTMLDivElement>(null);
  const [compact, setCompact] = useState(false);
  useEffect(() => {
    const el = bar.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setCompact(el.clientWidth < COMPACT_TITLE_BAR_PX));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const aiLabel = dockOpen ? text("frame.aiClose") : text("frame.aiOpen");
  const aiTip = withKey(aiLabel, aiBinding);
  const paletteLabel = text("frame.commandPalette");

  return (
    <header
      ref={bar}
      data-testid="title-bar"
      data-compact={compact ? "" : undefined}
      {...dragRegion}
      {...dragRegionHandlers}
      {...keyboardStaysWithWork}
      className={cn("flex h-10 shrink-0 items-center gap-1 border-b border-border bg-background px-1.5", isMac && "pl-[78px]")}
    >
      <IconButton label={text("frame.toggleSidebar")} testId="toggle-sidebar" onClick={() => frameStore().getState().toggleSidebar()}>
        <HugeiconsIcon icon={SidebarLeftIcon} size={15} />
      </IconButton>
      {hasPalette && (
        <IconButton
          label={paletteLabel}
          tip={withKey(paletteLabel, paletteKey)}
          testId="open-palette"
          onClick={() => runAction("commandPalette.open")}
        >
          <HugeiconsIcon icon={CommandIcon} size={15} />
        </IconButton>
      )}
      {notifications}
      {/* Sized by what it holds, so that when the bar is short the find box and the space's
          name give up width before the tabs do (they shrink faster). */}
      <div className="flex min-w-0 flex-auto items-center gap-1" {...dragRegion}>
        {spaceSwitcher}
        <div className="min-w-0 shrink">{renderTabBar?.(compact)}</div>
        <div className="h-full min-w-6 flex-1" data-testid="title-drag-area" {...dragRegion} />
      </div>
      <FindBox compact={compact} />
      {aiAvailable && (
        <SimpleTooltip content={aiTip} side="bottom">
          <button
            type="button"
            data-testid="toggle-ai-dock"
            aria-label={text("frame.claude")}
            aria-pressed={dockOpen}
            onClick={() => runAction("ai.toggle")}
            className={cn(ICON_BUTTON, "w-auto gap-1 px-2 text-xs")}
          >
            <HugeiconsIcon icon={AiChat02Icon} size={15} />
            {!compact && <span>{text("frame.claude")}</span>}
          </button>
        </SimpleTooltip>
      )}
      <IconButton
        label={text("frame.settings")}
        tip={withKey(text("frame.settings"), settingsKey)}
        testId="open-settings"
        onClick={() => {
          native.openSettingsWindow().catch((error: unknown) => console.error("[tavro] open settings failed:", error));
        }}
      >
        <HugeiconsIcon icon={Settings01Icon} size={15} />
      </IconButton>
      {drawsWindowChrome && <WindowControls className="ml-1" />}
    </header>
  );
}
