// Context menus and drop-down menus of every view: thin styled wrappers over Radix, whose code
// loads on first use (see lazy-floating.tsx).
import type * as CM from "radix-ui/context-menu";
import type * as DM from "radix-ui/dropdown-menu";
import type { ComponentProps, ReactNode } from "react";
import { cn } from "../lib/utils";
import type { MenuItemExtra } from "./floating-parts";
import {
  type Early,
  loadFloating,
  MENU_KEYS,
  opensMenu,
  rootKind,
  StableTrigger,
  type StableTriggerProps,
  useFloatingParts,
  useFloatingRoot,
} from "./lazy-floating";

export type { MenuItemExtra, MenuItemVariant } from "./floating-parts";

const MENU_CLOSED = { type: "button", "aria-haspopup": "menu", "aria-expanded": false, "data-state": "closed" };
const CONTEXT_CLOSED = { "data-state": "closed" };

/** Opens a menu on a press made while its code loads, once the code is there. */
export function menuEarly(setOpen: (open: boolean) => void, anchor: { pending: { current: unknown } }): Early {
  const openLater = () => {
    anchor.pending.current = () => setOpen(true);
    void loadFloating();
  };
  return {
    onPointerDown(event) {
      if (!opensMenu(event)) return;
      event.preventDefault();
      openLater();
    },
    onKeyDown(event) {
      if (!MENU_KEYS.includes(event.key)) return;
      event.preventDefault();
      openLater();
    },
  };
}

// ---- context menu ----

type ContextRootProps = Omit<ComponentProps<typeof CM.Root>, "children"> & { children?: ReactNode };
const ContextRoot = rootKind<{ root: ContextRootProps }>("context menu");

export function ContextMenu({ children, onOpenChange, ...root }: ContextRootProps) {
  const state = useFloatingRoot({ onOpenChange }, CONTEXT_CLOSED);
  return <ContextRoot.Provider value={{ ...state, root }}>{children}</ContextRoot.Provider>;
}

/** The area that opens the menu; text selection is off there so a right click selects nothing. */
export function ContextMenuTrigger({ className, ...props }: StableTriggerProps) {
  const { anchor } = ContextRoot.useRoot("ContextMenuTrigger");
  const early: Early = {
    onContextMenu(event) {
      // The menu opens where the click was, once its code is there.
      event.preventDefault();
      const { clientX, clientY } = event;
      anchor.pending.current = (real) => {
        const open = real.onContextMenu as ((event: unknown) => void) | undefined;
        open?.({ clientX, clientY, defaultPrevented: false, preventDefault() {}, pointerType: "mouse" });
      };
      void loadFloating();
    },
  };
  return <StableTrigger tag="span" anchor={anchor} early={early} className={cn("select-none", className)} {...props} />;
}

export function ContextMenuContent(props: ComponentProps<typeof CM.Content>) {
  const state = ContextRoot.useRoot("ContextMenuContent");
  const parts = useFloatingParts();
  if (!parts) return null;
  return <parts.RealContextMenu anchor={state.anchor} open={state.open} onOpenChange={state.setOpen} root={state.root} {...props} />;
}

export function ContextMenuItem(props: ComponentProps<typeof CM.Item> & MenuItemExtra) {
  const parts = useFloatingParts();
  return parts && <parts.ContextMenuItem {...props} />;
}

export function ContextMenuSeparator(props: ComponentProps<typeof CM.Separator>) {
  const parts = useFloatingParts();
  return parts && <parts.ContextMenuSeparator {...props} />;
}

// ---- drop-down menu ----

type DropdownRootProps = Omit<ComponentProps<typeof DM.Root>, "children"> & { children?: ReactNode };
const DropdownRoot = rootKind<{ root: DropdownRootProps }>("drop-down menu");

export function DropdownMenu({ children, open, defaultOpen, onOpenChange, ...root }: DropdownRootProps) {
  const state = useFloatingRoot({ open, defaultOpen, onOpenChange }, MENU_CLOSED);
  return <DropdownRoot.Provider value={{ ...state, root }}>{children}</DropdownRoot.Provider>;
}

export function DropdownMenuTrigger(props: StableTriggerProps) {
  const { anchor, setOpen } = DropdownRoot.useRoot("DropdownMenuTrigger");
  return <StableTrigger anchor={anchor} early={menuEarly(setOpen, anchor)} {...props} />;
}

export function DropdownMenuContent(props: ComponentProps<typeof DM.Content> & { look?: "menu" | "compact" | "plain" }) {
  const state = DropdownRoot.useRoot("DropdownMenuContent");
  const parts = useFloatingParts();
  if (!parts) return null;
  return <parts.RealDropdownMenu anchor={state.anchor} open={state.open} onOpenChange={state.setOpen} root={state.root} {...props} />;
}

export function DropdownMenuItem(props: ComponentProps<typeof DM.Item> & MenuItemExtra) {
  const parts = useFloatingParts();
  return parts && <parts.DropdownMenuItem {...props} />;
}

export function DropdownMenuSeparator(props: ComponentProps<typeof DM.Separator>) {
  const parts = useFloatingParts();
  return parts && <parts.DropdownMenuSeparator {...props} />;
}

/** An item with no look of its own but the caller's. */
export function DropdownMenuPlainItem(props: ComponentProps<typeof DM.Item>) {
  const parts = useFloatingParts();
  return parts && <parts.DropdownPrimitive.Item {...props} />;
}
