// The empty parts of the title bar move the window: elements marked with the attribute below
// start a window drag on a primary press and toggle maximize on a double click. Views inside the
// title bar (the tab bar) mark their own empty parts the same way.
import type { MouseEvent } from "react";
import { nativeWindow } from "../../lib/native-plugins";

export const DRAG_REGION_ATTR = "data-drag-region";

/** Spread onto an element to make its own area (not its children) a drag region. */
export const dragRegion = { [DRAG_REGION_ATTR]: "" } as const;

function isDragTarget(event: MouseEvent): boolean {
  const target = event.target;
  return target instanceof Element && target.hasAttribute(DRAG_REGION_ATTR);
}

function windowCall(command: string, run: () => Promise<unknown>): void {
  run().catch((error: unknown) => console.error(`[tavro] window ${command} failed:`, error));
}

/** Handlers for a container whose marked descendants are drag regions. */
export const dragRegionHandlers = {
  onMouseDown(event: MouseEvent): void {
    if (event.button !== 0 || event.detail > 1 || !isDragTarget(event)) return;
    windowCall("start_dragging", nativeWindow.startDragging);
  },
  onDoubleClick(event: MouseEvent): void {
    if (!isDragTarget(event)) return;
    windowCall("toggle_maximize", nativeWindow.toggleMaximize);
  },
};
