// Pure functions on a terminal tab's pane tree. Each answers the very same tree object when
// nothing changes, so callers can tell a no-op by identity.
import { asLeafId, type LeafId } from "./leaf-id";
import type { PaneDir, PaneEdge, PaneLeaf, PaneNode, PaneSplit } from "./types";

export function leafIds(tree: PaneNode): LeafId[] {
  const out: LeafId[] = [];
  const walk = (node: PaneNode) => {
    if (node.kind === "leaf") out.push(node.id);
    else node.children.forEach(walk);
  };
  walk(tree);
  return out;
}

export function findLeaf(tree: PaneNode, leafId: LeafId): PaneLeaf | null {
  if (tree.kind === "leaf") return tree.id === leafId ? tree : null;
  for (const child of tree.children) {
    const hit = findLeaf(child, leafId);
    if (hit) return hit;
  }
  return null;
}

export function hasLeaf(tree: PaneNode, leafId: LeafId): boolean {
  return findLeaf(tree, leafId) !== null;
}

export function firstLeaf(tree: PaneNode): PaneLeaf {
  let node = tree;
  while (node.kind === "split") {
    const child = node.children[0];
    // A split without children only exists while an operation runs; treat it as a bare leaf.
    if (!child) return { kind: "leaf", id: asLeafId(node.id) };
    node = child;
  }
  return node;
}

export function leafCount(tree: PaneNode): number {
  return tree.kind === "leaf" ? 1 : tree.children.reduce((n, c) => n + leafCount(c), 0);
}

/** Replaces leaf nodes through `fn`; untouched subtrees keep their identity. */
export function mapLeaves(tree: PaneNode, fn: (leaf: PaneLeaf) => PaneNode): PaneNode {
  if (tree.kind === "leaf") return fn(tree);
  let changed = false;
  const children = tree.children.map((c) => {
    const next = mapLeaves(c, fn);
    if (next !== c) changed = true;
    return next;
  });
  return changed ? { ...tree, children } : tree;
}

function newLeaf(id: LeafId, cwd: string | undefined): PaneLeaf {
  return cwd === undefined ? { kind: "leaf", id } : { kind: "leaf", id, cwd };
}

/** The split that holds the leaf as a direct child, and the leaf's index in it. */
function parentOf(tree: PaneNode, leafId: LeafId): { split: PaneSplit; index: number } | null {
  if (tree.kind === "leaf") return null;
  const index = tree.children.findIndex((c) => c.kind === "leaf" && c.id === leafId);
  if (index >= 0) return { split: tree, index };
  for (const child of tree.children) {
    const hit = parentOf(child, leafId);
    if (hit) return hit;
  }
  return null;
}

function replaceNode(tree: PaneNode, target: PaneNode, replacement: PaneNode): PaneNode {
  if (tree === target) return replacement;
  if (tree.kind === "leaf") return tree;
  let changed = false;
  const children = tree.children.map((c) => {
    const next = replaceNode(c, target, replacement);
    if (next !== c) changed = true;
    return next;
  });
  return changed ? { ...tree, children } : tree;
}

/**
 * Places `node` beside the leaf `targetId`: into the leaf's parent when that split runs in
 * `dir`, else in a new split (id `splitId`) that takes the target's place.
 */
function insertBeside(
  tree: PaneNode,
  targetId: LeafId,
  node: PaneNode,
  dir: PaneDir,
  before: boolean,
  splitId: number,
): PaneNode {
  const target = findLeaf(tree, targetId);
  if (!target) return tree;
  const parent = parentOf(tree, targetId);
  if (parent && parent.split.dir === dir) {
    const children = parent.split.children.slice();
    children.splice(before ? parent.index : parent.index + 1, 0, node);
    return replaceNode(tree, parent.split, { ...parent.split, children });
  }
  const split: PaneSplit = { kind: "split", id: splitId, dir, children: before ? [node, target] : [target, node] };
  return replaceNode(tree, target, split);
}

export function splitLeaf(
  tree: PaneNode,
  targetLeafId: LeafId,
  splitId: number,
  newLeafId: LeafId,
  dir: PaneDir,
  cwd?: string,
): PaneNode {
  return insertBeside(tree, targetLeafId, newLeaf(newLeafId, cwd), dir, false, splitId);
}

/** Removes a leaf; splits left with one child collapse into it. Null when the tree is gone. */
export function removeLeaf(tree: PaneNode, leafId: LeafId): PaneNode | null {
  if (!hasLeaf(tree, leafId)) return tree;
  const walk = (node: PaneNode): PaneNode | null => {
    if (node.kind === "leaf") return node.id === leafId ? null : node;
    let changed = false;
    const children: PaneNode[] = [];
    for (const c of node.children) {
      const next = walk(c);
      if (next !== c) changed = true;
      if (next) children.push(next);
    }
    if (!changed) return node;
    if (children.length === 0) return null;
    if (children.length === 1) return children[0] ?? null;
    return { ...node, children };
  };
  return walk(tree);
}

/** The leaf that takes over after `leafId` closes: first leaf of its next sibling, else previous. */
export function leafAfterClose(tree: PaneNode, leafId: LeafId): LeafId | null {
  const parent = parentOf(tree, leafId);
  if (!parent) return null;
  const { children } = parent.split;
  const sibling = children[parent.index + 1] ?? children[parent.index - 1];
  return sibling ? firstLeaf(sibling).id : null;
}

export function nextLeaf(tree: PaneNode, currentLeafId: LeafId, delta: number): LeafId {
  const ids = leafIds(tree);
  const index = ids.indexOf(currentLeafId);
  if (index < 0 || ids.length === 0) return ids[0] ?? currentLeafId;
  const n = ids.length;
  return ids[(((index + delta) % n) + n) % n] ?? currentLeafId;
}

export function moveLeaf(tree: PaneNode, fromId: LeafId, toId: LeafId, edge: PaneEdge, splitId: number): PaneNode {
  if (fromId === toId) return tree;
  const from = findLeaf(tree, fromId);
  if (!from || !hasLeaf(tree, toId)) return tree;
  const without = removeLeaf(tree, fromId);
  if (!without) return tree;
  const dir: PaneDir = edge === "left" || edge === "right" ? "row" : "col";
  const before = edge === "left" || edge === "top";
  return insertBeside(without, toId, from, dir, before, splitId);
}

export function swapLeaves(tree: PaneNode, a: LeafId, b: LeafId): PaneNode {
  if (a === b) return tree;
  const leafA = findLeaf(tree, a);
  const leafB = findLeaf(tree, b);
  if (!leafA || !leafB) return tree;
  return mapLeaves(tree, (leaf) => (leaf.id === a ? leafB : leaf.id === b ? leafA : leaf));
}
