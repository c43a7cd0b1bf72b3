import type { ComponentProps } from "react";
import { cn } from "../lib/utils";

export function Input({ className, type = "text", ...props }: ComponentProps<"input">) {
  return (
    <input
      data-slot="input"
      type={type}
      className={cn(
        "h-8 w-full min-w-0 rounded-md border border-input bg-transparent px-2.5 text-sm text-foreground",
        "outline-none transition-[border-color,box-shadow] duration-(--dur-fast) placeholder:text-muted-foreground",
        "selection:bg-primary selection:text-primary-foreground",
        "focus-visible:border-ring focus-visible:ring-2 focus-visible:ring-ring/40",
        "disabled:cursor-not-allowed disabled:opacity-50",
        "aria-invalid:border-destructive aria-invalid:ring-destructive/20",
        "file:border-0 file:bg-transparent file:text-sm file:font-medium",
        className,
      )}
      {...props}
    />
  );
}

/** A search field inside a menu: the keys typed stay with it, away from the window's shortcuts; Escape still closes the menu. */
export function MenuSearchInput({ label, className, ...props }: ComponentProps<"input"> & { label: string }) {
  return (
    <Input
      placeholder={label}
      aria-label={label}
      onKeyDown={(e) => {
        if (e.key !== "Escape") e.stopPropagation();
      }}
      className={cn("h-7 text-xs", className)}
      {...props}
    />
  );
}
