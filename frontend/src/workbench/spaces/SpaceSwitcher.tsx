// The space switcher of the title bar: the active space's name, and the popover with every space
// and its tabs (SpaceOverview, loaded when first wanted).
import { ArrowDown01Icon, Layers01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { type ComponentType, useEffect, useState } from "react";
import { useStore } from "zustand";
import { createStore } from "zustand/vanilla";
import { useT } from "../../i18n";
import { loadOnce } from "../../lib/load-once";
import { cn } from "../../lib/utils";
import { Popover, PopoverContent, PopoverTrigger, SimpleTooltip } from "../../ui";
import type { SpaceActions } from "./space-actions";
import type { SpaceOverviewProps } from "./SpaceOverview";
import { useSpaces } from "./spaces-store";

/** Open state of the switcher's popover (the shortcut `space.overview` and the palette open it). */
export const spaceSwitcherStore = createStore<{ open: boolean }>()(() => ({ open: false }));

export function openSpaceOverview(): void {
  spaceSwitcherStore.setState({ open: true });
}

export function toggleSpaceOverview(): void {
  spaceSwitcherStore.setState((s) => ({ open: !s.open }));
}

const overviewCode = loadOnce<ComponentType<SpaceOverviewProps>>(() => import("./SpaceOverview").then((module) => module.SpaceOverview));

/** The popover's code, fetched once; a failed fetch is tried again at the next ask. */
export function loadSpaceOverview(): Promise<void> {
  return overviewCode.load().then(
    () => {},
    (error: unknown) => console.error("[tavro] the space overview failed to load:", error),
  );
}


export interface SpaceSwitcherProps {
  actions: SpaceActions;
  /** Closes a tab with the window's confirmations. */
  onCloseTab: (tabId: number) => void;
  /** Label of the `space.overview` binding, or null when it has none. */
  overviewBinding?: string | null;
  compact?: boolean;
}

export function SpaceSwitcher({ actions, onCloseTab, overviewBinding = null, compact = false }: SpaceSwitcherProps) {
  const t = useT();
  const open = useStore(spaceSwitcherStore, (s) => s.open);
  const spaces = useSpaces((s) => s.spaces);
  const activeId = useSpaces((s) => s.activeId);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [, loaded] = useState(false);
  const Overview = overviewCode.loaded();

  // The popover opens once its list can be drawn, never empty: the shortcut or the palette may ask
  // before the code is there; pointing at the switcher or focusing it fetches it ahead of a click.
  useEffect(() => {
    if (open && !Overview) void loadSpaceOverview().then(() => loaded(true));
  }, [open]);

  const active = spaces.find((s) => s.id === activeId);
  if (!active) return null;

  const setOpen = (value: boolean) => spaceSwitcherStore.setState({ open: value });
  const close = () => setOpen(false);
  const tooltip = `${t("spaces.switcherTooltip")}${overviewBinding ? ` · ${overviewBinding}` : ""}`;

  return (
    <Popover open={open && Overview !== null} onOpenChange={setOpen}>
      <SimpleTooltip content={tooltip} side="bottom">
        <PopoverTrigger asChild>
          <button
            type="button"
            data-testid="space-switcher"
            onPointerEnter={() => void loadSpaceOverview()}
            onFocus={() => void loadSpaceOverview()}
            aria-label={tooltip}
            className={cn(
              "inline-flex h-7 min-w-11 max-w-40 shrink-[8] items-center gap-1.5 rounded-md px-1.5 text-sm text-foreground outline-none",
              "hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring/50",
            )}
          >
            <HugeiconsIcon icon={Layers01Icon} size={15} strokeWidth={1.8} className="shrink-0 text-muted-foreground" />
            {!compact && <span className="min-w-0 truncate">{active.name}</span>}
            <HugeiconsIcon icon={ArrowDown01Icon} size={12} strokeWidth={2} className="shrink-0 text-muted-foreground" />
          </button>
        </PopoverTrigger>
      </SimpleTooltip>
      <PopoverContent align="start" className="w-80 p-1" data-testid="space-overview">
        {Overview && (
          <Overview actions={actions} onCloseTab={onCloseTab} overviewBinding={overviewBinding} close={close} renaming={renaming} setRenaming={setRenaming} />
        )}
      </PopoverContent>
    </Popover>
  );
}
