// A small dropdown menu over Radix, for the status bar and the other compact menus; its code loads
// on first use (see lazy-floating.tsx).
import type * as DropdownMenu from "radix-ui/dropdown-menu";
import type { ComponentProps } from "react";
import { useFloatingParts } from "./lazy-floating";
import { DropdownMenu as Menu, DropdownMenuContent, DropdownMenuTrigger } from "./menu";

export { Menu };
export const MenuTrigger = DropdownMenuTrigger;

export function MenuContent({ sideOffset = 6, ...props }: ComponentProps<typeof DropdownMenu.Content>) {
  return <DropdownMenuContent look="compact" sideOffset={sideOffset} {...props} />;
}

export function MenuItem(props: ComponentProps<typeof DropdownMenu.Item>) {
  const parts = useFloatingParts();
  return parts && <parts.FrameMenuItem {...props} />;
}

export function MenuSeparator() {
  const parts = useFloatingParts();
  return parts && <parts.FrameMenuSeparator />;
}
