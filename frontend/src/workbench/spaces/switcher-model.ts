// What the space switcher lists under a space, and where a drag in it would drop.
import { isBarTab, isFileTab, type BarTab, type FileTab, type WorkbenchTab } from "../../panes/types";

export interface SpaceTabRows {
  /** Terminal and preview tabs in list order; a terminal with the file tabs opened from it. */
  bar: { tab: BarTab; files: FileTab[] }[];
  /** File tabs whose parent is no terminal or preview tab of the space. */
  orphans: FileTab[];
}

export function spaceTabRows(tabs: readonly WorkbenchTab[], spaceId: string): SpaceTabRows {
  const own = tabs.filter((t) => t.spaceId === spaceId);
  const bar = own.filter(isBarTab);
  const barIds = new Set(bar.map((t) => t.id));
  const files = own.filter(isFileTab);
  return {
    bar: bar.map((tab) => ({
      tab,
      files: tab.kind === "terminal" ? files.filter((f) => f.parentTabId === tab.id) : [],
    })),
    // File tabs under a preview tab are not listed.
    orphans: files.filter((f) => f.parentTabId === undefined || !barIds.has(f.parentTabId)),
  };
}

/** Straight-line movement after which a press in the switcher becomes a drag. */
export const SWITCHER_DRAG_PX = 5;

export function dragStarted(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy) >= SWITCHER_DRAG_PX;
}

export type Dragged = { kind: "space"; id: string } | { kind: "tab"; id: number; spaceId: string };

export interface RowHit {
  kind: "space" | "tab";
  /** Space id, or tab id as text. */
  id: string;
  /** The pointer is in the upper half of the row. */
  upper: boolean;
}

export type Drop =
  | { kind: "reorder-spaces"; ids: string[] }
  | { kind: "tab-on-tab"; tabId: number; targetId: number; edge: "top" | "bottom" }
  | { kind: "tab-into-space"; tabId: number; spaceId: string };

/** The effect of releasing a drag over a row, or null when that row takes nothing. */
export function dropFor(dragged: Dragged, hit: RowHit | null, spaceOrder: readonly string[]): Drop | null {
  if (!hit) return null;
  if (dragged.kind === "space") {
    if (hit.kind !== "space" || hit.id === dragged.id) return null;
    const rest = spaceOrder.filter((id) => id !== dragged.id);
    const at = rest.indexOf(hit.id);
    if (at < 0) return null;
    rest.splice(hit.upper ? at : at + 1, 0, dragged.id);
    return { kind: "reorder-spaces", ids: rest };
  }
  if (hit.kind === "tab") {
    const targetId = Number(hit.id);
    if (targetId === dragged.id) return null;
    return { kind: "tab-on-tab", tabId: dragged.id, targetId, edge: hit.upper ? "top" : "bottom" };
  }
  if (hit.id === dragged.spaceId) return null;
  return { kind: "tab-into-space", tabId: dragged.id, spaceId: hit.id };
}
