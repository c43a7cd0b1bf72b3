import type * as TooltipPrimitive from "radix-ui/tooltip";
import { type ComponentProps, type ReactNode, useCallback, useEffect, useState, useSyncExternalStore } from "react";
import { type Early, loadFloating, rootKind, StableTrigger, type StableTriggerProps, useFloatingParts, useFloatingRoot } from "./lazy-floating";
import { menuOpenNow, menuOpenSnapshot, subscribeMenuOpen } from "./menu-guard";

const DEFAULT_DELAY_MS = 300;
const TOOLTIP_CLOSED = { "data-state": "closed" };

/**
 * Kept for the pages that wrap their views in it; each tooltip carries its own provider (with the
 * same delay), so this one has nothing to add.
 */
export function TooltipProvider({ children }: { children?: ReactNode; delayDuration?: number }) {
  return <>{children}</>;
}

/** Whether a menu is open now; re-renders when one opens or the last one closes. */
export function useMenuOpen(): boolean {
  return useSyncExternalStore(subscribeMenuOpen, menuOpenSnapshot, () => false);
}

// A tooltip shows only after a hover delay: its code loads at the first pointer move or key in
// the window, well before one is due.
let loadArmed = false;
function armLoad(): void {
  if (loadArmed || typeof document === "undefined") return;
  loadArmed = true;
  const load = () => {
    for (const type of ["pointermove", "keydown"] as const) document.removeEventListener(type, load, true);
    void loadFloating();
  };
  for (const type of ["pointermove", "keydown"] as const) document.addEventListener(type, load, { capture: true, passive: true });
}

type TooltipProps = Omit<ComponentProps<typeof TooltipPrimitive.Root>, "children"> & { children?: ReactNode };
const TooltipRoot = rootKind<{ root: Omit<TooltipProps, "children"> & { delayDuration: number } }>("tooltip");

/**
 * A tooltip; it carries its own provider, so it works with or without one around it. It gives way
 * to menus: it never opens while one is open (a hover's pending tooltip would otherwise cover the
 * first items of the menu a right click opened), and one that is up closes for good when a menu
 * opens.
 */
export function Tooltip({ delayDuration, open: openProp, defaultOpen, onOpenChange, children, ...root }: TooltipProps) {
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
  useEffect(armLoad, []);
  const open = (openProp ?? ownOpen) && !menuOpen;
  const state = useFloatingRoot({ open, onOpenChange: change }, TOOLTIP_CLOSED);
  const value = { ...state, root: { ...root, delayDuration: delayDuration ?? DEFAULT_DELAY_MS } };
  return <TooltipRoot.Provider value={value}>{children}</TooltipRoot.Provider>;
}

export function TooltipTrigger(props: StableTriggerProps) {
  const { anchor } = TooltipRoot.useRoot("TooltipTrigger");
  const early: Early = {
    // A keyboard focus that came before the code shows the tooltip once it is there, as a focus
    // after it does, unless the focus has moved on.
    onFocus(event) {
      const target = event.currentTarget;
      anchor.pending.current = (real) => {
        if (document.activeElement !== target) return;
        const focused = real.onFocus as ((event: unknown) => void) | undefined;
        focused?.({ currentTarget: target, target, defaultPrevented: false, preventDefault() {} });
      };
    },
  };
  return <StableTrigger anchor={anchor} early={early} {...props} />;
}

export function TooltipContent(props: ComponentProps<typeof TooltipPrimitive.Content>) {
  const state = TooltipRoot.useRoot("TooltipContent");
  const parts = useFloatingParts();
  if (!parts) return null;
  return <parts.RealTooltip anchor={state.anchor} open={state.open} onOpenChange={state.setOpen} root={state.root} {...props} />;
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
