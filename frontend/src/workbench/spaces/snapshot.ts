// Tabs to their saved form and back. Snapshots carry no ids: restored tabs get fresh ones.
import { fileName, lastSegment, previewTitle } from "../model/labels";
import { asLeafId } from "../../panes/leaf-id";
import { isBarTab, type LeafId, type PaneLeaf, type PaneNode, type TerminalTab, type WorkbenchTab } from "../../panes/types";
import type { PaneSnapshot, SpaceState, TabSnapshot } from "./types";

export function isSavedTab(tab: WorkbenchTab): boolean {
  return (tab.kind === "terminal" && !tab.private) || tab.kind === "editor" || tab.kind === "preview" || tab.kind === "markdown";
}

function snapshotPane(node: PaneNode, activeLeafId: LeafId): PaneSnapshot {
  if (node.kind === "split") {
    return { kind: "split", dir: node.dir, children: node.children.map((c) => snapshotPane(c, activeLeafId)) };
  }
  const leaf: PaneSnapshot = { kind: "leaf" };
  if (node.cwd !== undefined) leaf.cwd = node.cwd;
  if (node.id === activeLeafId) leaf.active = true;
  if (node.shell !== undefined) leaf.shell = node.shell;
  return leaf;
}

/**
 * The saved state of one space from its tabs (in list order). The active index is the
 * remembered one, or, for the active space, the position of the active tab when it is saved.
 */
export function snapshotSpace(
  spaceTabs: readonly WorkbenchTab[],
  activeId: number,
  isActiveSpace: boolean,
  rememberedIndex: number | undefined,
): SpaceState {
  const saved = spaceTabs.filter(isSavedTab);
  const indexOf = new Map(saved.map((t, i) => [t.id, i]));
  const tabs = saved.map((tab): TabSnapshot => {
    switch (tab.kind) {
      case "terminal": {
        const snap: TabSnapshot = { kind: "terminal", tree: snapshotPane(tab.paneTree, tab.activeLeafId) };
        if (tab.blocks) snap.blocks = true;
        if (tab.customTitle) snap.customTitle = tab.customTitle;
        return snap;
      }
      case "preview":
        return { kind: "preview", url: tab.url };
      case "editor":
      case "markdown": {
        const snap: { kind: "editor" | "markdown"; path: string; parentIndex?: number } = { kind: tab.kind, path: tab.path };
        const parent = tab.parentTabId !== undefined ? indexOf.get(tab.parentTabId) : undefined;
        if (parent !== undefined && saved[parent] && isBarTab(saved[parent])) snap.parentIndex = parent;
        return snap;
      }
      default:
        throw new Error("unsaved kind");
    }
  });
  let activeTabIndex = rememberedIndex ?? 0;
  if (isActiveSpace) {
    const at = indexOf.get(activeId);
    if (at !== undefined) activeTabIndex = at;
  }
  return { tabs, activeTabIndex };
}

// ---- restoring ----

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

interface Rebuilt {
  node: PaneNode;
  activeLeaf: LeafId | null;
}

function rebuildPane(snap: unknown, alloc: () => number): Rebuilt {
  if (!isObject(snap)) throw new Error("pane is not an object");
  if (snap.kind === "leaf") {
    const id = asLeafId(alloc());
    const node: PaneLeaf = typeof snap.cwd === "string" && snap.cwd !== "" ? { kind: "leaf", id, cwd: snap.cwd } : { kind: "leaf", id };
    // The shell it ran comes back with it, whatever new terminals run now.
    if (typeof snap.shell === "string") node.shell = snap.shell;
    return { node, activeLeaf: snap.active === true ? id : null };
  }
  if (snap.kind !== "split") throw new Error("unknown pane kind");
  if (snap.dir !== "row" && snap.dir !== "col") throw new Error("bad split direction");
  if (!Array.isArray(snap.children)) throw new Error("split without children");
  // Leaves first: children take their ids before the split that holds them.
  const children = snap.children.map((c) => rebuildPane(c, alloc));
  if (children.length === 0) return { node: { kind: "leaf", id: asLeafId(alloc()) }, activeLeaf: null };
  if (children.length === 1) return children[0]!;
  const activeLeaf = children.find((c) => c.activeLeaf !== null)?.activeLeaf ?? null;
  return { node: { kind: "split", id: alloc(), dir: snap.dir, children: children.map((c) => c.node) }, activeLeaf };
}

function firstLeafOf(node: PaneNode): PaneNode & { kind: "leaf" } {
  return node.kind === "leaf" ? node : firstLeafOf(node.children[0]!);
}

function findLeafCwd(node: PaneNode, id: LeafId): string | undefined {
  if (node.kind === "leaf") return node.id === id ? node.cwd : undefined;
  for (const c of node.children) {
    const hit = findLeafCwd(c, id);
    if (hit !== undefined) return hit;
  }
  return undefined;
}

function nonEmptyString(v: unknown): v is string {
  return typeof v === "string" && v !== "";
}

function restoreTab(snap: unknown, spaceId: string, alloc: () => number): WorkbenchTab | null {
  if (!isObject(snap)) return null;
  switch (snap.kind) {
    case "terminal": {
      const { node, activeLeaf } = rebuildPane(snap.tree, alloc);
      const active = activeLeaf ?? firstLeafOf(node).id;
      const cwd = findLeafCwd(node, active) ?? firstLeafOf(node).cwd;
      const blocks = snap.blocks === true;
      const customTitle = nonEmptyString(snap.customTitle) ? snap.customTitle : undefined;
      const tab: TerminalTab = {
        id: alloc(),
        kind: "terminal",
        spaceId,
        cold: true,
        title: customTitle ?? (cwd ? lastSegment(cwd) : blocks ? "blocks" : "shell"),
        paneTree: node,
        activeLeafId: active,
      };
      if (cwd) tab.cwd = cwd;
      if (blocks) tab.blocks = true;
      if (customTitle) tab.customTitle = customTitle;
      return tab;
    }
    case "editor":
      if (!nonEmptyString(snap.path)) return null;
      return { id: alloc(), kind: "editor", spaceId, cold: true, title: fileName(snap.path), path: snap.path, dirty: false, preview: false, overrideLanguage: null };
    case "markdown":
      if (!nonEmptyString(snap.path)) return null;
      return { id: alloc(), kind: "markdown", spaceId, cold: true, title: fileName(snap.path), path: snap.path };
    case "preview":
      if (typeof snap.url !== "string") return null;
      return { id: alloc(), kind: "preview", spaceId, cold: true, title: previewTitle(snap.url), url: snap.url };
    default:
      return null;
  }
}

export interface RestoredSpace {
  tabs: WorkbenchTab[];
  /** The restored tab at the stored `activeTabIndex`, if that one came back. */
  activeTab: WorkbenchTab | null;
  activeTabIndex: number;
}

/** Rebuilds a space's tabs from its stored state; whatever cannot be restored is dropped. */
export function restoreSpace(value: unknown, spaceId: string, alloc: () => number): RestoredSpace {
  const rawIndex = isObject(value) ? value.activeTabIndex : undefined;
  const activeTabIndex = typeof rawIndex === "number" && Number.isInteger(rawIndex) && rawIndex >= 0 ? rawIndex : 0;
  const snaps = isObject(value) && Array.isArray(value.tabs) ? value.tabs : [];
  const bySnapshot = snaps.map((snap: unknown) => {
    try {
      return restoreTab(snap, spaceId, alloc);
    } catch {
      return null;
    }
  });
  snaps.forEach((snap: unknown, i: number) => {
    const tab = bySnapshot[i];
    if (!tab || (tab.kind !== "editor" && tab.kind !== "markdown") || !isObject(snap)) return;
    const p = snap.parentIndex;
    const parent = typeof p === "number" ? bySnapshot[p] : null;
    if (parent && isBarTab(parent)) tab.parentTabId = parent.id;
  });
  return {
    tabs: bySnapshot.filter((t): t is WorkbenchTab => t !== null),
    activeTab: bySnapshot[activeTabIndex] ?? null,
    activeTabIndex,
  };
}
