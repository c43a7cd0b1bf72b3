import * as TooltipPrimitive from "radix-ui/tooltip";
import { type ComponentProps, type ReactNode, useCallback, useEffect, useState, useSyncExternalStore } from "react";
import { cn } from "../lib/utils";
import { menuOpenNow, menuOpenSnapshot, subscribeMenuOpen } from "./menu-guard";

const DEFAULT_DELAY_MS = 300;

/** Groups tooltips so that moving between triggers shows the next one without the delay. */
export function TooltipProvider({ delayDuration = DEFAULT_DELAY_MS, ...props }: ComponentProps<typeof TooltipPrimitive.Provider>) {
  return <TooltipPrimitive.Provider delayDuration={delayDuration} {...props} />;
}

/** Whether a menu is open now; re-renders when one opens or the last one closes. */
export function useMenuOpen(): boolean {
  return useSyncExternalStore(subscribeMenuOpen, menuOpenSnapshot, () => false);
}

/**
 * A tooltip; it carries its own provider, so it works with or without one around it. It gives way
 * to menus: it never opens while one is open (a hover's pending tooltip would otherwise cover the
 * first items of the menu a right click opened), and one that is up closes for good when a menu
 * opens.
 */
export function Tooltip({ delayDuration, open: openProp, defaultOpen, onOpenChange, ...props }: ComponentProps<typeof TooltipPrimitive.Root>) {
  const [ownOpen, setOwnOpen] = useState(defaultOpen ?? false);
  const menuOpen = useMenuOpen();
  const change = useCallback(
    (next: boolean) => {
      if (next && menuOpenNow()) return;
      setOwnOpen(next);
      onOpenChange?.(next);
    },
    [onOpenChange],
  );
  useEffect(() => {
    if (menuOpen && ownOpen) change(false);
  }, [menuOpen, ownOpen, change]);
  const open = (openProp ?? ownOpen) && !menuOpen;
  return (
    <TooltipProvider delayDuration={delayDuration ?? DEFAULT_DELAY_MS}>
      <TooltipPrimitive.Root {...props} open={open} onOpenChange={change} />
    </TooltipProvider>
  );
}

export const TooltipTrigger = TooltipPrimitive.Trigger;

export function TooltipContent({
  className,
  sideOffset = 6,
  children,
  ...props
}: ComponentProps<typeof TooltipPrimitive.Content>) {
  return (
    <TooltipPrimitive.Portal>
      <TooltipPrimitive.Content
        data-slot="tooltip-content"
        sideOffset={sideOffset}
        className={cn(
          "tavro-pill-in z-50 max-w-xs origin-(--radix-tooltip-content-transform-origin) text-balance",
          "rounded-md border border-border bg-popover px-2 py-1 text-xs text-popover-foreground shadow-md",
          className,
        )}
        {...props}
      >
        {children}
      </TooltipPrimitive.Content>
    </TooltipPrimitive.Portal>
  );
}

/** The common case: one trigger element and a text shown beside it. */
export function SimpleTooltip({
  content,
  children,
  side = "top",
  delayDuration,
}: {
  content: ReactNode;
  children: ReactNode;
  side?: ComponentProps<typeof TooltipPrimitive.Content>["side"];
  delayDuration?: number;
}) {
  if (content === null || content === undefined || content === "") return <>{children}</>;
  return (
    <Tooltip delayDuration={delayDuration}>
      <TooltipTrigger asChild>{children}</TooltipTrigger>
      <TooltipContent side={side}>{content}</TooltipContent>
    </Tooltip>
  );
}
