// Popovers; their code loads on first use (see lazy-floating.tsx).
import type * as PopoverPrimitive from "radix-ui/popover";
import type { ComponentProps, ReactNode } from "react";
import { type Early, loadFloating, rootKind, StableTrigger, type StableTriggerProps, useFloatingParts, useFloatingRoot } from "./lazy-floating";

const POPOVER_CLOSED = { type: "button", "aria-haspopup": "dialog", "aria-expanded": false, "data-state": "closed" };

type PopoverProps = Omit<ComponentProps<typeof PopoverPrimitive.Root>, "children"> & { children?: ReactNode };
const PopoverRoot = rootKind<{ root: PopoverProps }>("popover");

export function Popover({ children, open, defaultOpen, onOpenChange, ...root }: PopoverProps) {
  const state = useFloatingRoot({ open, defaultOpen, onOpenChange }, POPOVER_CLOSED);
  return <PopoverRoot.Provider value={{ ...state, root }}>{children}</PopoverRoot.Provider>;
}

export function PopoverTrigger(props: StableTriggerProps) {
  const { anchor, setOpen } = PopoverRoot.useRoot("PopoverTrigger");
  const early: Early = {
    // A click made while the code loads opens the popover once it is there.
    onClick() {
      anchor.pending.current = () => setOpen(true);
      void loadFloating();
    },
  };
  return <StableTrigger anchor={anchor} early={early} {...props} />;
}

export function PopoverContent(props: ComponentProps<typeof PopoverPrimitive.Content>) {
  const state = PopoverRoot.useRoot("PopoverContent");
  const parts = useFloatingParts();
  if (!parts) return null;
  return <parts.RealPopover anchor={state.anchor} open={state.open} onOpenChange={state.setOpen} root={state.root} {...props} />;
}

export function PopoverClose(props: ComponentProps<typeof PopoverPrimitive.Close>) {
  const parts = useFloatingParts();
  return parts && <parts.PopoverClose {...props} />;
}
