// Menus, popovers and tooltips whose code (Radix's floating parts) the first frame does not load.
// Each trigger is our own element from the start and stays so: the real Radix trigger, once its
// code is there, renders beside it a stand-in that hands Radix this same element and receives
// Radix's handlers and attributes, which the element then carries. So a load never rebuilds the
// element under the pointer or the focus. The code loads on the first intent (pointing at or
// focusing a trigger, a press, a right click, the first pointer move for tooltips); a press made
// while it loads opens the menu once it arrives.
import { Slot } from "radix-ui/slot";
import {
  type ComponentProps,
  type FocusEvent,
  createContext,
  type KeyboardEvent,
  type MouseEvent,
  type PointerEvent,
  type ReactNode,
  type Ref,
  useCallback,
  useContext,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
} from "react";
import { loadOnce } from "../lib/load-once";
import type { Anchor, TriggerProps } from "./floating-anchor";

type Parts = typeof import("./floating-parts");

const floating = loadOnce<Parts>(() => import("./floating-parts"));

/** The floating parts' code, fetched once; a failed fetch is tried again at the next ask. */
export function loadFloating(): Promise<Parts | null> {
  return floating.load().catch((error: unknown) => {
    console.error("[tavro] the menus' code failed to load:", error);
    return null;
  });
}

/** The loaded parts, or null while they are not there; re-renders when they arrive. */
export function useFloatingParts(): Parts | null {
  return useSyncExternalStore(floating.subscribe, floating.loaded, floating.loaded);
}

function sameAttrs(a: TriggerProps, b: TriggerProps): boolean {
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((key) => a[key] === b[key]);
}

/** One anchor per floating part, with the attributes Radix gives a closed trigger. */
export function useAnchor(closed: TriggerProps): Anchor {
  const element = useRef<HTMLElement | null>(null);
  const real = useRef<TriggerProps | null>(null);
  const pending = useRef<((real: TriggerProps) => void) | null>(null);
  const [attrs, setOwn] = useState(closed);
  const setAttrs = useCallback((next: TriggerProps) => setOwn((prev) => (sameAttrs(prev, next) ? prev : next)), []);
  return useMemo(() => ({ element, real, attrs, setAttrs, pending }), [attrs, setAttrs]);
}

/** Calls the real trigger's handler `name`, when the code is there. */
function forward(anchor: Anchor, name: string, event: unknown): boolean {
  const real = anchor.real.current;
  if (!real) return false;
  const handler = real[name];
  if (typeof handler === "function") handler(event);
  return true;
}

const FORWARDED = [
  "onClick",
  "onContextMenu",
  "onPointerDown",
  "onPointerMove",
  "onPointerLeave",
  "onPointerUp",
  "onPointerCancel",
  "onFocus",
  "onBlur",
  "onKeyDown",
] as const;

/** What a trigger does before its code is there, besides starting the load. */
export interface Early {
  onPointerDown?: (event: PointerEvent<HTMLElement>) => void;
  onKeyDown?: (event: KeyboardEvent<HTMLElement>) => void;
  onClick?: (event: MouseEvent<HTMLElement>) => void;
  onContextMenu?: (event: MouseEvent<HTMLElement>) => void;
  onFocus?: (event: FocusEvent<HTMLElement>) => void;
}

export type StableTriggerProps = Omit<ComponentProps<"button">, "ref"> & {
  asChild?: boolean;
  ref?: Ref<HTMLElement>;
  children?: ReactNode;
};

function setRef<T>(ref: Ref<T> | undefined, value: T | null): void {
  if (typeof ref === "function") ref(value);
  else if (ref) ref.current = value;
}

/**
 * A trigger that is the same element before and after its code loads. `tag` is the element drawn
 * without `asChild` (Radix's own: a button for menus, a span for context menus).
 */
export function StableTrigger({
  anchor,
  early,
  tag: Tag = "button",
  asChild = false,
  ref,
  ...props
}: StableTriggerProps & { anchor: Anchor; early: Early; tag?: "button" | "span" }) {
  const handlers: Record<string, (event: never) => void> = {};
  for (const name of FORWARDED) {
    const own = (props as Record<string, unknown>)[name] as ((event: unknown) => void) | undefined;
    handlers[name] = (event: { defaultPrevented?: boolean }) => {
      own?.(event);
      if (forward(anchor, name, event)) return;
      if (name === "onPointerMove" || name === "onFocus" || name === "onPointerDown" || name === "onKeyDown") void loadFloating();
      const earlyHandler = (early as Record<string, ((event: unknown) => void) | undefined>)[name];
      if (!event.defaultPrevented) earlyHandler?.(event);
    };
  }
  const own = props as Record<string, unknown>;
  const onPointerEnter = (event: PointerEvent<HTMLElement>) => {
    (own.onPointerEnter as ((e: PointerEvent<HTMLElement>) => void) | undefined)?.(event);
    void loadFloating();
  };
  const setElement = useCallback(
    (node: HTMLElement | null) => {
      anchor.element.current = node;
      setRef(ref, node);
    },
    [anchor.element, ref],
  );
  const Comp = asChild ? Slot : Tag;
  return <Comp {...anchor.attrs} {...props} {...handlers} onPointerEnter={onPointerEnter} ref={setElement as never} />;
}

/** A press that opens a menu, as Radix's menu trigger reads it. */
export function opensMenu(event: PointerEvent<HTMLElement>): boolean {
  return event.button === 0 && !event.ctrlKey;
}

export const MENU_KEYS = ["Enter", " ", "ArrowDown"];

/** The root's state: the caller's open state when it gives one, else its own. */
export interface FloatingRoot {
  anchor: Anchor;
  open: boolean;
  setOpen: (open: boolean) => void;
}

/** One context per kind of floating part: a tooltip's trigger may be a menu's trigger too. */
export function rootKind<Extra>(kind: string) {
  const Context = createContext<(FloatingRoot & Extra) | null>(null);
  function useRoot(part: string): FloatingRoot & Extra {
    const root = useContext(Context);
    if (!root) throw new Error(`${part} must be inside its ${kind}`);
    return root;
  }
  return { Provider: Context.Provider, useRoot };
}

export function useFloatingRoot(
  { open: given, defaultOpen = false, onOpenChange }: { open?: boolean; defaultOpen?: boolean; onOpenChange?: (open: boolean) => void },
  closed: TriggerProps,
): FloatingRoot {
  const anchor = useAnchor(closed);
  const [own, setOwn] = useState(defaultOpen);
  const open = given ?? own;
  const latest = useRef(onOpenChange);
  latest.current = onOpenChange;
  const setOpen = useCallback((next: boolean) => {
    setOwn(next);
    latest.current?.(next);
  }, []);
  return useMemo(() => ({ anchor, open, setOpen }), [anchor, open, setOpen]);
}
