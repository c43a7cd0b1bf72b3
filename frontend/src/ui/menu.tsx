// Context menus and drop-down menus of every view: thin styled wrappers over Radix.
import * as CM from "radix-ui/context-menu";
import * as DM from "radix-ui/dropdown-menu";
import type { ComponentProps, ElementType, ReactNode } from "react";
import { cn } from "../lib/utils";
import { withFocusReturn } from "./focus-return";

export type MenuItemVariant = "default" | "destructive";

const contentClass = cn(
  "tavro-pill-in z-50 min-w-40 overflow-hidden rounded-lg border border-border bg-popover p-1",
  "text-sm text-popover-foreground shadow-lg outline-none",
);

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

// ---- context menu ----

export const ContextMenu = CM.Root;

/** The area that opens the menu; text selection is off there so a right click selects nothing. */
export function ContextMenuTrigger({ className, ...props }: ComponentProps<typeof CM.Trigger>) {
  return <CM.Trigger className={cn("select-none", className)} {...props} />;
}

export function ContextMenuContent({ className, onCloseAutoFocus, ...props }: ComponentProps<typeof CM.Content>) {
  return (
    <CM.Portal>
      <CM.Content className={cn(contentClass, className)} {...props} onCloseAutoFocus={withFocusReturn(onCloseAutoFocus)} />
    </CM.Portal>
  );
}


export const ContextMenuItem = menuItem(CM.Item);

export function ContextMenuSeparator({ className, ...props }: ComponentProps<typeof CM.Separator>) {
  return <CM.Separator className={cn(separatorClass, className)} {...props} />;
}

// ---- drop-down menu ----

export const DropdownMenu = DM.Root;
export const DropdownMenuTrigger = DM.Trigger;

export function DropdownMenuContent({ className, sideOffset = 4, onCloseAutoFocus, ...props }: ComponentProps<typeof DM.Content>) {
  return (
    <DM.Portal>
      <DM.Content
        sideOffset={sideOffset}
        className={cn(contentClass, className)}
        {...props}
        onCloseAutoFocus={withFocusReturn(onCloseAutoFocus)}
      />
    </DM.Portal>
  );
}

export const DropdownMenuItem = menuItem(DM.Item);

export function DropdownMenuSeparator({ className, ...props }: ComponentProps<typeof DM.Separator>) {
  return <DM.Separator className={cn(separatorClass, className)} {...props} />;
}
