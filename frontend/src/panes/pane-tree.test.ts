import { describe, expect, it } from "vitest";
import { leafAfterClose, leafIds, moveLeaf, nextLeaf, removeLeaf, splitLeaf, swapLeaves } from "./pane-tree";
import { asLeafId as l } from "./leaf-id";
import type { PaneEdge, PaneNode } from "./types";

const L = (id: number, cwd?: string): PaneNode => (cwd ? { kind: "leaf", id: l(id), cwd } : { kind: "leaf", id: l(id) });
const R = (id: number, ...children: PaneNode[]): PaneNode => ({ kind: "split", id, dir: "row", children });
const C = (id: number, ...children: PaneNode[]): PaneNode => ({ kind: "split", id, dir: "col", children });

describe("splitLeaf", () => {
  const cases: { name: string; tree: PaneNode; target: number; dir: "row" | "col"; want: PaneNode }[] = [
    { name: "a lone leaf becomes a split", tree: L(1), target: 1, dir: "row", want: R(9, L(1), L(10, "/w")) },
    { name: "same direction joins the parent row", tree: R(5, L(1), L(2)), target: 2, dir: "row", want: R(5, L(1), L(2), L(10, "/w")) },
    { name: "new leaf lands right after the target", tree: R(5, L(1), L(2)), target: 1, dir: "row", want: R(5, L(1), L(10, "/w"), L(2)) },
    { name: "other direction nests a column", tree: R(5, L(1), L(2)), target: 2, dir: "col", want: R(5, L(1), C(9, L(2), L(10, "/w"))) },
    { name: "unknown target changes nothing", tree: R(5, L(1), L(2)), target: 7, dir: "row", want: R(5, L(1), L(2)) },
  ];
  it.each(cases)("$name", ({ tree, target, dir, want }) => {
    expect(splitLeaf(tree, l(target), 9, l(10), dir, "/w")).toEqual(want);
  });
  it("answers the same object when the target is missing", () => {
    const tree = R(5, L(1), L(2));
    expect(splitLeaf(tree, l(7), 9, l(10), "row")).toBe(tree);
  });
});

describe("removeLeaf", () => {
  const cases: { name: string; tree: PaneNode; leaf: number; want: PaneNode | null }[] = [
    { name: "middle of three leaves a row of two", tree: R(5, L(1), L(2), L(3)), leaf: 2, want: R(5, L(1), L(3)) },
    { name: "one of two leaves the other alone", tree: R(5, L(1), L(2)), leaf: 1, want: L(2) },
    { name: "a nested split left with one child collapses", tree: R(5, L(1), C(6, L(2), L(3))), leaf: 3, want: R(5, L(1), L(2)) },
    { name: "the last leaf yields no tree", tree: L(1), leaf: 1, want: null },
  ];
  it.each(cases)("$name", ({ tree, leaf, want }) => {
    expect(removeLeaf(tree, l(leaf))).toEqual(want);
  });
  it("keeps identity for an unknown leaf", () => {
    const tree = R(5, L(1), L(2));
    expect(removeLeaf(tree, l(9))).toBe(tree);
  });
});

describe("leafAfterClose and nextLeaf", () => {
  const tree = R(5, L(1), C(6, L(2), L(3)));
  it.each([
    { leaf: 2, want: 3 }, // next sibling
    { leaf: 3, want: 2 }, // previous sibling
    { leaf: 1, want: 2 }, // first leaf of the next sibling split
  ])("closing $leaf hands over to $want", ({ leaf, want }) => {
    expect(leafAfterClose(tree, l(leaf))).toBe(want);
  });
  it("has no heir for the whole tree", () => {
    expect(leafAfterClose(L(1), l(1))).toBeNull();
  });
  it.each([
    { cur: 1, delta: 1, want: 2 },
    { cur: 3, delta: 1, want: 1 },
    { cur: 1, delta: -1, want: 3 },
    { cur: 2, delta: 4, want: 3 },
    { cur: 99, delta: 1, want: 1 },
  ])("nextLeaf($cur, $delta) = $want", ({ cur, delta, want }) => {
    expect(nextLeaf(tree, l(cur), delta)).toBe(want);
  });
  it("lists leaves depth first", () => {
    expect(leafIds(R(5, C(6, L(4), L(2)), L(1)))).toEqual([4, 2, 1]);
  });
});

describe("moveLeaf", () => {
  const cases: { name: string; tree: PaneNode; from: number; to: number; edge: PaneEdge; want: PaneNode }[] = [
    { name: "left of a leaf in a row joins the row before it", tree: R(5, L(1), L(2), L(3)), from: 3, to: 1, edge: "left", want: R(5, L(3), L(1), L(2)) },
    { name: "bottom of a leaf in a row nests a column", tree: R(5, L(1), L(2), L(3)), from: 3, to: 1, edge: "bottom", want: R(5, C(9, L(1), L(3)), L(2)) },
    { name: "top puts the moved leaf first", tree: R(5, L(1), L(2)), from: 2, to: 1, edge: "top", want: C(9, L(2), L(1)) },
    { name: "the moved leaf keeps its directory", tree: R(5, L(1, "/a"), L(2, "/b")), from: 1, to: 2, edge: "right", want: R(9, L(2, "/b"), L(1, "/a")) },
  ];
  it.each(cases)("$name", ({ tree, from, to, edge, want }) => {
    expect(moveLeaf(tree, l(from), l(to), edge, 9)).toEqual(want);
  });
  it.each([
    { from: 1, to: 1 },
    { from: 1, to: 7 },
    { from: 7, to: 1 },
  ])("no-op for $from -> $to", ({ from, to }) => {
    const tree = R(5, L(1), L(2));
    expect(moveLeaf(tree, l(from), l(to), "left", 9)).toBe(tree);
  });
});

describe("swapLeaves", () => {
  it("exchanges two leaves with their directories", () => {
    expect(swapLeaves(R(5, L(1, "/a"), C(6, L(2, "/b"), L(3))), l(1), l(3))).toEqual(R(5, L(3), C(6, L(2, "/b"), L(1, "/a"))));
  });
  it.each([
    { a: 1, b: 1 },
    { a: 1, b: 9 },
  ])("no-op for $a <-> $b", ({ a, b }) => {
    const tree = R(5, L(1), L(2));
    expect(swapLeaves(tree, l(a), l(b))).toBe(tree);
  });
});
