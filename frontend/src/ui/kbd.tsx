import type { ComponentProps } from "react";
import { cn } from "../lib/utils";

/** One key cap: a modifier name or a key. */
export function Kbd({ className, ...props }: ComponentProps<"kbd">) {
  return (
    <kbd
      data-slot="kbd"
      className={cn(
        "pointer-events-none inline-flex h-5 min-w-5 select-none items-center justify-center gap-1",
        "rounded-sm border border-border bg-muted px-1 font-sans text-2xs font-medium text-muted-foreground",
        "[&_svg:not([class*='size-'])]:size-3",
        className,
      )}
      {...props}
    />
  );
}

/** A row of key caps, one per part of a binding ("Ctrl", "Shift", "P"). */
export function KbdGroup({
  keys,
  className,
  children,
  ...props
}: ComponentProps<"span"> & { keys?: readonly string[] }) {
  return (
    <span data-slot="kbd-group" className={cn("inline-flex items-center gap-0.5", className)} {...props}>
      {keys?.map((key, i) => <Kbd key={`${i}:${key}`}>{key}</Kbd>)}
      {children}
    </span>
  );
}
