import { describe, expect, it } from "vitest";
import { dropZone } from "../model/pane-drag-store";
import { newFilePath } from "../model/NewFileDialog";
import { touchRecent } from "../model/recent-tabs";
import type { WorkbenchTab } from "../../panes/types";
import { dropFor, spaceTabRows, dragStarted } from "../spaces/switcher-model";
import { relativePath } from "../../lib/path-actions";
import { terminalToReturnTo } from "./FileTabStrip";
import { modifiersHeld, stepSwitch, switcherOrder, switchTarget, type SwitchSession } from "./quick-switch";
import { gapAt } from "./TabBar";
import { asLeafId as l } from "../../panes/leaf-id";

const term = (id: number, spaceId = "s"): WorkbenchTab => ({ id, kind: "terminal", spaceId, title: "t", paneTree: { kind: "leaf", id: l(id * 10) }, activeLeafId: l(id * 10) });
const ed = (id: number, parentTabId?: number, spaceId = "s"): WorkbenchTab => ({
  id,
  kind: "editor",
  spaceId,
  title: `f${id}`,
  path: `/p/f${id}`,
  dirty: false,
  preview: false,
  overrideLanguage: null,
  ...(parentTabId === undefined ? {} : { parentTabId }),
});

describe("relativePath", () => {
  it.each([
    { root: "C:/w", path: "C:/w", want: "." },
    { root: "C:/w", path: "C:/w/src/a.ts", want: "src/a.ts" },
    { root: "C:/w", path: "C:/work/a.ts", want: "C:/work/a.ts" },
    { root: "C:/w", path: "C:\\w\\a.ts", want: "C:\\w\\a.ts" },
    { root: "/", path: "/etc/hosts", want: "etc/hosts" },
  ])("$root + $path -> $want", ({ root, path, want }) => {
    expect(relativePath(root, path)).toBe(want);
  });
});

describe("pane drop zone", () => {
  it.each([
    { x: 0.1, y: 0.05, want: "top" },
    { x: 0.05, y: 0.1, want: "left" },
    { x: 0.5, y: 0.5, want: "center" },
    { x: 0.9, y: 0.5, want: "right" },
    { x: 0.5, y: 0.9, want: "bottom" },
    { x: 0.1, y: 0.1, want: "left" }, // a tie goes to the vertical edge
  ])("($x, $y) -> $want", ({ x, y, want }) => {
    expect(dropZone(x * 200, y * 100, 200, 100)).toBe(want);
  });
  it("a rectangle of zero size is the centre", () => {
    expect(dropZone(0, 0, 0, 0)).toBe("center");
  });
});

describe("tab bar gap", () => {
  const middles = [50, 150, 250];
  it.each([
    { x: 10, want: 0 },
    { x: 100, want: 1 },
    { x: 200, want: 2 },
    { x: 999, want: 3 },
  ])("pointer at $x is gap $want", ({ x, want }) => {
    expect(gapAt(x, middles)).toBe(want);
  });
});

describe("quick tab switcher", () => {
  const tabs = [term(1), term(2), ed(3, 1), term(4), term(9, "other")];

  it("orders the active tab, then most recently used, then never used in list order", () => {
    expect(switcherOrder(tabs, 2, "s", [9, 4, 2, 1])).toEqual([2, 4, 1, 3]);
  });

  it("shows nothing with a single tab in the space", () => {
    expect(stepSwitch(null, () => switcherOrder([term(1)], 1, "s", []), 1)).toBeNull();
  });

  it.each([
    { name: "one step forward then release returns to the previous tab", steps: [1], target: 4 },
    { name: "backwards starts at the last entry", steps: [-1], target: 3 },
    { name: "three steps over three tabs wrap to the active one, releasing changes nothing", steps: [1, 1, 1], target: null, order: [2, 4, 1] },
  ] as { name: string; steps: (1 | -1)[]; target: number | null; order?: number[] }[])("$name", ({ steps, target, order }) => {
    let s: SwitchSession | null = null;
    for (const d of steps) s = stepSwitch(s, () => order ?? [2, 4, 1, 3], d);
    expect(switchTarget(s)).toBe(target);
  });

  it.each([
    { name: "Tab going up under Ctrl+Shift", key: "Tab", ctrl: true, shift: true, held: true },
    { name: "Shift going up, Ctrl still down", key: "Shift", ctrl: true, shift: true, held: true },
    // WebKitGTK's keyup of the last modifier still says that modifier is down.
    { name: "Ctrl going up, reported as down", key: "Control", ctrl: true, shift: false, held: false },
    { name: "Ctrl going up, reported as up", key: "Control", ctrl: false, shift: false, held: false },
  ])("release: $name", ({ key, ctrl, shift, held }) => {
    expect(modifiersHeld({ key, ctrlKey: ctrl, shiftKey: shift, altKey: false, metaKey: false })).toBe(held);
  });

  it("recently used ids drop tabs that are gone", () => {
    expect(touchRecent([3, 1, 7], 2, new Set([1, 2, 3]))).toEqual([2, 3, 1]);
  });
});

describe("file tab strip", () => {
  it.each([
    { recent: [3, 2, 1], want: 2 },
    { recent: [], want: 4 },
  ])("go to terminal with recent $recent -> $want", ({ recent, want }) => {
    expect(terminalToReturnTo([term(1), term(2), ed(3, 1), term(4), term(9, "x")], "s", recent)).toBe(want);
  });
});

describe("space switcher model", () => {
  it("lists file tabs under their terminal, and the rest after the bar tabs", () => {
    const preview: WorkbenchTab = { id: 5, kind: "preview", spaceId: "s", title: "p", url: "" };
    const rows = spaceTabRows([term(1), ed(2, 1), preview, ed(6, 5), ed(7, 99), ed(8)], "s");
    expect(rows.bar.map((r) => [r.tab.id, r.files.map((f) => f.id)])).toEqual([
      [1, [2]],
      [5, []],
    ]);
    expect(rows.orphans.map((f) => f.id)).toEqual([7, 8]);
  });

  it.each([
    { dx: 3, dy: 3, want: false },
    { dx: 3, dy: 4, want: true },
  ])("a move of ($dx, $dy) starts a drag: $want", ({ dx, dy, want }) => {
    expect(dragStarted(dx, dy)).toBe(want);
  });

  const order = ["a", "b", "c"];
  it.each([
    { name: "space after another", dragged: { kind: "space", id: "a" }, hit: { kind: "space", id: "c", upper: false }, want: { kind: "reorder-spaces", ids: ["b", "c", "a"] } },
    { name: "space before another", dragged: { kind: "space", id: "c" }, hit: { kind: "space", id: "a", upper: true }, want: { kind: "reorder-spaces", ids: ["c", "a", "b"] } },
    { name: "space on itself", dragged: { kind: "space", id: "a" }, hit: { kind: "space", id: "a", upper: true }, want: null },
    { name: "tab on a tab", dragged: { kind: "tab", id: 1, spaceId: "a" }, hit: { kind: "tab", id: "7", upper: true }, want: { kind: "tab-on-tab", tabId: 1, targetId: 7, edge: "top" } },
    { name: "tab into another space", dragged: { kind: "tab", id: 1, spaceId: "a" }, hit: { kind: "space", id: "b", upper: true }, want: { kind: "tab-into-space", tabId: 1, spaceId: "b" } },
    { name: "tab into its own space", dragged: { kind: "tab", id: 1, spaceId: "a" }, hit: { kind: "space", id: "a", upper: true }, want: null },
  ] as const)("$name", ({ dragged, hit, want }) => {
    expect(dropFor(dragged, hit, order)).toEqual(want);
  });
});

describe("new file dialog", () => {
  it.each([
    { root: "/w", name: "  ", want: { error: "Name is required" } },
    { root: "/w", name: "../x", want: { error: "Path must be relative" } },
    { root: null, name: "a.ts", want: { error: "No workspace root" } },
    { root: "/w/", name: "src/a.ts", want: { path: "/w/src/a.ts" } },
    { root: "/w", name: "/tmp/b.ts", want: { path: "/tmp/b.ts" } },
  ])("$root + '$name'", ({ root, name, want }) => {
    expect(newFilePath(root, name)).toEqual(want);
  });
});
