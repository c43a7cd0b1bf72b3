import { describe, expect, it } from "vitest";
import { EMPTY_GRAPH, extendGraph, type GraphCommit, type GraphRow, graphFor, laneColor } from "./lane-graph";

/** "sha@lane/count | top | bottom", edges as s<lane>, m<from>><to>, b<from>><to>. */
function show(row: GraphRow): string {
  const edge = (e: GraphRow["topEdges"][number] | GraphRow["bottomEdges"][number]) =>
    e.kind === "straight" ? `s${e.lane}` : `${e.kind[0]}${e.fromLane}>${e.toLane}`;
  return `${row.sha}@${row.lane}/${row.laneCount} | ${row.topEdges.map(edge).join(" ")} | ${row.bottomEdges.map(edge).join(" ")}`;
}

/** Commits from "sha:parent,parent" words, newest first. */
const log = (...specs: string[]): GraphCommit[] =>
  specs.map((spec) => {
    const [sha = "", parents = ""] = spec.split(":");
    return { sha, parents: parents === "" ? [] : parents.split(",") };
  });

const draw = (commits: GraphCommit[]) => extendGraph(EMPTY_GRAPH, commits).rows.map(show);

describe("lane graph", () => {
  it.each([
    ["a linear history runs in one lane", log("c:b", "b:a", "a:"), ["c@0/1 |  | s0", "b@0/1 | s0 | s0", "a@0/1 | s0 | "]],
    [
      // m merges f into main; f's lane opens below m and ends in a merge curve at base.
      "a merge opens a second lane that ends at the fork point",
      log("m:c,f", "c:base", "f:base", "base:"),
      ["m@0/2 |  | b0>1 s0", "c@0/2 | s0 s1 | s0 s1", "f@1/2 | s0 s1 | s0 s1", "base@0/2 | s0 m1>0 | "],
    ],
    [
      "two branch tips waiting for one parent join with a merge curve there",
      log("x:p", "y:p", "p:"),
      ["x@0/1 |  | s0", "y@1/2 | s0 | s0 s1", "p@0/2 | s0 m1>0 | "],
    ],
    [
      "a merge whose second parent already has a lane keeps that lane's line",
      log("t:s2", "m:s,s2", "s2:s", "s:"),
      ["t@0/1 |  | s0", "m@1/2 | s0 | b1>0 s0 s1", "s2@0/2 | s0 s1 | s0 s1", "s@0/2 | s0 m1>0 | "],
    ],
  ])("%s", (_name, commits, rows) => {
    expect(draw(commits)).toEqual(rows);
  });

  it("colours edges and nodes by lane, cycling through eight colours", () => {
    const [m] = extendGraph(EMPTY_GRAPH, log("m:c,f")).rows;
    expect(m?.nodeColor).toBe("#60a5fa");
    expect(m?.bottomEdges[0]).toEqual({ kind: "branch", fromLane: 0, toLane: 1, color: "#c084fc" });
    expect(laneColor(8)).toBe(laneColor(0));
  });

  it("continues the lanes of the previous page", () => {
    const all = log("m:c,f", "c:b", "f:b", "b:a", "a:");
    const whole = extendGraph(EMPTY_GRAPH, all);
    const first = graphFor(EMPTY_GRAPH, all.slice(0, 2));
    expect(first.lanes).toEqual(["b", "f"]);
    const paged = graphFor(first, all);
    expect(paged.rows.map(show)).toEqual(whole.rows.map(show));
    expect(paged.rows[0]).toBe(first.rows[0]);
  });

  it("starts over when the first commit changed", () => {
    const first = graphFor(EMPTY_GRAPH, log("b:a", "a:"));
    const other = graphFor(first, log("z:b", "b:a", "a:"));
    expect(other.rows.map(show)).toEqual(draw(log("z:b", "b:a", "a:")));
  });

  it("counts lanes that close on a row in that row's width", () => {
    const rows = draw(log("x:p", "y:q", "p:", "q:"));
    expect(rows).toEqual(["x@0/1 |  | s0", "y@1/2 | s0 | s0 s1", "p@0/2 | s0 s1 | s1", "q@1/2 | s1 | "]);
  });
});
