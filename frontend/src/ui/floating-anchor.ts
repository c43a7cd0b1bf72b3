// What a trigger drawn at start and its floating part, loaded later, share (see lazy-floating.tsx).
// A file of its own so the loaded part does not import the module that loads it.
import type { RefObject } from "react";

/** Props Radix gives its trigger: handlers to call and attributes to show. */
export type TriggerProps = Record<string, unknown>;

/** What a trigger and its real floating part share. */
export interface Anchor {
  element: RefObject<HTMLElement | null>;
  /** The handlers and attributes the real trigger was last given. */
  real: RefObject<TriggerProps | null>;
  attrs: TriggerProps;
  setAttrs: (attrs: TriggerProps) => void;
  /** What to do once the real trigger is there (a press made while the code loaded). */
  pending: RefObject<((real: TriggerProps) => void) | null>;
}
