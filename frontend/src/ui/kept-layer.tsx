import type { ComponentProps } from "react";
import { cn } from "../lib/utils";

const HIDDEN = { visibility: "hidden", pointerEvents: "none" } as const;

/** A layer over its siblings that stays mounted while hidden, so that what it holds (an editor, a terminal) keeps its state. */
export function KeptLayer({ shown, className, ...props }: ComponentProps<"div"> & { shown: boolean }) {
  return <div className={cn("absolute inset-0", className)} style={shown ? undefined : HIDDEN} aria-hidden={!shown} {...props} />;
}
