import * as PopoverPrimitive from "radix-ui/popover";
import type { ComponentProps } from "react";
import { cn } from "../lib/utils";
import { withFocusReturn } from "./focus-return";

export const Popover = PopoverPrimitive.Root;
export const PopoverTrigger = PopoverPrimitive.Trigger;
export const PopoverAnchor = PopoverPrimitive.Anchor;
export const PopoverClose = PopoverPrimitive.Close;

export function PopoverContent({
  className,
  align = "center",
  sideOffset = 4,
  onCloseAutoFocus,
  ...props
}: ComponentProps<typeof PopoverPrimitive.Content>) {
  return (
    <PopoverPrimitive.Portal>
      <PopoverPrimitive.Content
        data-slot="popover-content"
        align={align}
        sideOffset={sideOffset}
        className={cn(
          "tavro-pill-in z-50 w-72 max-w-(--radix-popover-content-available-width) origin-(--radix-popover-content-transform-origin)",
          "rounded-lg border border-border bg-popover p-3 text-sm text-popover-foreground shadow-lg outline-none",
          className,
        )}
        {...props}
        onCloseAutoFocus={withFocusReturn(onCloseAutoFocus)}
      />
    </PopoverPrimitive.Portal>
  );
}
