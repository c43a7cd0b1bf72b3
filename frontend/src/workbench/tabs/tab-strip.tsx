// A strip of tabs (horizontal or vertical) for the views that switch between pages.
import { cva, type VariantProps } from "class-variance-authority";
import * as T from "radix-ui/tabs";
import type { ComponentProps } from "react";
import { cn } from "../../lib/utils";

export function TabStrip({ className, orientation = "horizontal", ...props }: ComponentProps<typeof T.Root>) {
  return (
    <T.Root
      orientation={orientation}
      className={cn("flex gap-2", orientation === "horizontal" ? "flex-col" : "flex-row", className)}
      {...props}
    />
  );
}

export const tabStripListVariants = cva("inline-flex items-center text-muted-foreground", {
  variants: {
    variant: {
      default: "h-8 w-fit rounded-lg bg-muted p-0.5",
      line: "h-8 w-full gap-1 border-b border-border bg-transparent",
    },
  },
  defaultVariants: { variant: "default" },
});

export function TabStripList({
  className,
  variant,
  ...props
}: ComponentProps<typeof T.List> & VariantProps<typeof tabStripListVariants>) {
  return (
    <T.List
      data-variant={variant ?? "default"}
      className={cn(tabStripListVariants({ variant }), "data-[orientation=vertical]:h-auto data-[orientation=vertical]:flex-col", className)}
      {...props}
    />
  );
}

export function TabStripTrigger({ className, ...props }: ComponentProps<typeof T.Trigger>) {
  return (
    <T.Trigger
      className={cn(
        "inline-flex h-full items-center justify-center gap-1.5 rounded-md px-2.5 text-sm font-medium whitespace-nowrap",
        "outline-none transition-[color,background-color] duration-(--dur-fast) hover:text-foreground",
        "focus-visible:ring-2 focus-visible:ring-ring/50 disabled:pointer-events-none disabled:opacity-50",
        "data-[state=active]:bg-background data-[state=active]:text-foreground data-[state=active]:shadow-sm",
        "[[data-variant=line]_&]:rounded-none [[data-variant=line]_&]:data-[state=active]:bg-transparent",
        "[[data-variant=line]_&]:data-[state=active]:shadow-[inset_0_-2px_0_var(--color-foreground)]",
        className,
      )}
      {...props}
    />
  );
}

export function TabStripContent({ className, ...props }: ComponentProps<typeof T.Content>) {
  return <T.Content className={cn("flex-1 outline-none", className)} {...props} />;
}
