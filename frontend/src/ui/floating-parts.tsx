// The Radix side of menus, popovers and tooltips, loaded on first use (see lazy-floating.tsx).
import * as CM from "radix-ui/context-menu";
import * as DM from "radix-ui/dropdown-menu";
import * as PopoverPrimitive from "radix-ui/popover";
import * as TooltipPrimitive from "radix-ui/tooltip";
import { type ComponentProps, type ElementType, type ReactNode, type Ref, useLayoutEffect } from "react";
import { cn } from "../lib/utils";
import { withFocusReturn } from "./focus-return";
import type { Anchor, TriggerProps } from "./floating-anchor";

/**
 * Stands where Radix expects its trigger's child: hands Radix the trigger element we drew, and
 * hands that element Radix's handlers and attributes.
 */
function Bridge({ anchor, ref, ...props }: TriggerProps & { anchor: Anchor; ref?: Ref<HTMLElement> }) {
  const { element, real, pending, setAttrs } = anchor;
  useLayoutEffect(() => {
    const node = element.current;
    if (typeof ref !== "function") {
      if (ref) ref.current = node;
      return () => {
        if (ref) ref.current = null;
      };
    }
    const cleanup = ref(node);
    return () => {
      if (typeof cleanup === "function") cleanup();
      else ref(null);
    };
  }, [element, ref]);
  // Set at commit, not render: the anchor changes with the attributes, and a clean-up keyed on it
  // would run after the next render and drop the handlers that render gave.
  useLayoutEffect(() => {
    real.current = props;
    const attrs: TriggerProps = {};
    for (const [key, value] of Object.entries(props)) {
      if (typeof value !== "function" && key !== "children" && key !== "style") attrs[key] = value;
    }
    setAttrs(attrs);
    const run = pending.current;
    pending.current = null;
    run?.(props);
  });
  useLayoutEffect(
    () => () => {
      real.current = null;
    },
    [real],
  );
  return null;
}

// ---- menus ----

const contentClass = cn(
  "tavro-pill-in z-50 min-w-40 overflow-hidden rounded-lg border border-border bg-popover p-1",
  "text-sm text-popover-foreground shadow-lg outline-none",
);

const compactClass =
  "tavro-pill-in z-50 max-h-80 min-w-44 overflow-y-auto rounded-lg border border-border bg-popover p-1 text-xs text-popover-foreground shadow-lg";

export type MenuItemVariant = "default" | "destructive";

function itemClass(variant: MenuItemVariant, indent: boolean, className?: string) {
  return cn(
    "relative flex cursor-default select-none items-center gap-2 rounded-md px-2 py-1.5 outline-none",
    "data-[highlighted]:bg-accent data-[highlighted]:text-accent-foreground",
    "data-[disabled]:pointer-events-none data-[disabled]:opacity-50",
    "[&_svg]:pointer-events-none [&_svg]:shrink-0 [&_svg:not([class*='size-'])]:size-4",
    variant === "destructive" && "text-destructive data-[highlighted]:bg-destructive/10 data-[highlighted]:text-destructive",
    indent && "pl-8",
    className,
  );
}

export interface MenuItemExtra {
  variant?: MenuItemVariant;
  indent?: boolean;
  icon?: ReactNode;
}

/** One item component for both menu kinds: the same look, the icon before the label. */
function menuItem<T extends typeof CM.Item | typeof DM.Item>(Item: T) {
  const Tag = Item as ElementType;
  return function MenuItem({ className, variant = "default", indent = false, icon, children, ...props }: ComponentProps<T> & MenuItemExtra) {
    return (
      <Tag data-variant={variant} className={itemClass(variant, indent, className)} {...props}>
        {icon}
        {children}
      </Tag>
    );
  };
}

const separatorClass = "-mx-1 my-1 h-px bg-border";

export interface RootState {
  anchor: Anchor;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

export function RealContextMenu({
  anchor,
  open: _open,
  onOpenChange,
  root,
  className,
  onCloseAutoFocus,
  ...props
}: RootState & { root: Omit<ComponentProps<typeof CM.Root>, "children"> } & ComponentProps<typeof CM.Content>) {
  return (
    <CM.Root {...root} onOpenChange={onOpenChange}>
      <CM.Trigger asChild>
        <Bridge anchor={anchor} />
      </CM.Trigger>
      <CM.Portal>
        <CM.Content className={cn(contentClass, className)} {...props} onCloseAutoFocus={withFocusReturn(onCloseAutoFocus)} />
      </CM.Portal>
    </CM.Root>
  );
}

export const ContextMenuItem = menuItem(CM.Item);

export function ContextMenuSeparator({ className, ...props }: ComponentProps<typeof CM.Separator>) {
  return <CM.Separator className={cn(separatorClass, className)} {...props} />;
}

export function RealDropdownMenu({
  anchor,
  open,
  onOpenChange,
  root,
  look = "menu",
  className,
  sideOffset = 4,
  onCloseAutoFocus,
  ...props
}: RootState & {
  root: Omit<ComponentProps<typeof DM.Root>, "children" | "open" | "onOpenChange" | "defaultOpen">;
  /** The common look, the status bar's compact one, or none but the caller's. */
  look?: "menu" | "compact" | "plain";
} & ComponentProps<typeof DM.Content>) {
  return (
    <DM.Root {...root} open={open} onOpenChange={onOpenChange}>
      <DM.Trigger asChild>
        <Bridge anchor={anchor} />
      </DM.Trigger>
      <DM.Portal>
        <DM.Content sideOffset={sideOffset} className={cn(look === "menu" ? contentClass : look === "compact" ? compactClass : "", className)} {...props} onCloseAutoFocus={withFocusReturn(onCloseAutoFocus)} />
      </DM.Portal>
    </DM.Root>
  );
}

export const DropdownMenuItem = menuItem(DM.Item);

export function DropdownMenuSeparator({ className, ...props }: ComponentProps<typeof DM.Separator>) {
  return <DM.Separator className={cn(separatorClass, className)} {...props} />;
}

// The compact menus of the status bar and the like.
export function FrameMenuItem({ className, ...props }: ComponentProps<typeof DM.Item>) {
  return (
    <DM.Item
      className={cn(
        "flex cursor-default items-center gap-2 rounded-md px-2 py-1.5 outline-none select-none",
        "data-highlighted:bg-accent data-highlighted:text-accent-foreground data-disabled:opacity-60",
        className,
      )}
      {...props}
    />
  );
}

export function FrameMenuSeparator() {
  return <DM.Separator className="my-1 h-px bg-border" />;
}

export { DM as DropdownPrimitive };

// ---- popover ----

export function RealPopover({
  anchor,
  open,
  onOpenChange,
  root,
  className,
  align = "center",
  sideOffset = 4,
  onCloseAutoFocus,
  ...props
}: RootState & { root: Omit<ComponentProps<typeof PopoverPrimitive.Root>, "children" | "open" | "onOpenChange" | "defaultOpen"> } & ComponentProps<
    typeof PopoverPrimitive.Content
  >) {
  return (
    <PopoverPrimitive.Root {...root} open={open} onOpenChange={onOpenChange}>
      <PopoverPrimitive.Trigger asChild>
        <Bridge anchor={anchor} />
      </PopoverPrimitive.Trigger>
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
    </PopoverPrimitive.Root>
  );
}

export const PopoverClose = PopoverPrimitive.Close;

// ---- tooltip ----

export function RealTooltip({
  anchor,
  open,
  onOpenChange,
  root,
  className,
  sideOffset = 6,
  children,
  ...props
}: RootState & {
  root: Omit<ComponentProps<typeof TooltipPrimitive.Root>, "children" | "open" | "onOpenChange" | "defaultOpen"> & { delayDuration: number };
} & ComponentProps<typeof TooltipPrimitive.Content>) {
  return (
    <TooltipPrimitive.Provider delayDuration={root.delayDuration}>
      <TooltipPrimitive.Root {...root} open={open} onOpenChange={onOpenChange}>
        <TooltipPrimitive.Trigger asChild>
          <Bridge anchor={anchor} />
        </TooltipPrimitive.Trigger>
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
      </TooltipPrimitive.Root>
    </TooltipPrimitive.Provider>
  );
}
