// The commit graph of the history view: one row per commit, in log order, with the column of its
// node and the line pieces above and below it. The lanes left open after a page are kept so
// that the next page continues them without walking the history again.

export const LANE_COLORS = ["#60a5fa", "#c084fc", "#34d399", "#fbbf24", "#f472b6", "#22d3ee", "#fb923c", "#a3e635"] as const;

export const laneColor = (lane: number): string => LANE_COLORS[lane % LANE_COLORS.length] ?? LANE_COLORS[0];

export type TopEdge =
  | { kind: "straight"; lane: number; color: string }
  | { kind: "merge"; fromLane: number; toLane: number; color: string };
export type BottomEdge =
  | { kind: "straight"; lane: number; color: string }
  | { kind: "branch"; fromLane: number; toLane: number; color: string };

export interface GraphRow {
  sha: string;
  lane: number;
  nodeColor: string;
  laneCount: number;
  topEdges: TopEdge[];
  bottomEdges: BottomEdge[];
}

export interface GraphCommit {
  sha: string;
  parents: readonly string[];
}

/** The rows so far and the lanes after the last one: each lane waits for a commit or for nothing. */
export interface Graph {
  rows: GraphRow[];
  lanes: Array<string | null>;
}

export const EMPTY_GRAPH: Graph = { rows: [], lanes: [] };

function freeLane(lanes: Array<string | null>): number {
  const free = lanes.indexOf(null);
  if (free >= 0) return free;
  lanes.push(null);
  return lanes.length - 1;
}

function rowOf(commit: GraphCommit, lanes: Array<string | null>): GraphRow {
  const { sha } = commit;
  let lane = lanes.indexOf(sha);
  if (lane < 0) lane = freeLane(lanes);

  const topEdges: TopEdge[] = [];
  lanes.forEach((waits, i) => {
    if (waits === null) return;
    if (i !== lane && waits === sha) topEdges.push({ kind: "merge", fromLane: i, toLane: lane, color: laneColor(i) });
    else topEdges.push({ kind: "straight", lane: i, color: laneColor(i) });
  });
  const countBefore = lanes.length;

  for (let i = 0; i < lanes.length; i++) if (lanes[i] === sha) lanes[i] = null;

  // A lane opened by this commit starts below it; one that already ran through keeps its line.
  const opened = new Set<number>();
  const bottomEdges: BottomEdge[] = [];
  const [first, ...rest] = commit.parents;
  if (first !== undefined) {
    lanes[lane] = first;
    for (const parent of rest) {
      let target = lanes.indexOf(parent);
      if (target < 0) {
        target = freeLane(lanes);
        lanes[target] = parent;
        opened.add(target);
      }
      if (target !== lane) bottomEdges.push({ kind: "branch", fromLane: lane, toLane: target, color: laneColor(target) });
    }
  }
  lanes.forEach((waits, i) => {
    if (waits !== null && !opened.has(i)) bottomEdges.push({ kind: "straight", lane: i, color: laneColor(i) });
  });
  while (lanes.length > 0 && lanes[lanes.length - 1] === null) lanes.pop();

  return {
    sha,
    lane,
    nodeColor: laneColor(lane),
    laneCount: Math.max(countBefore, lanes.length, lane + 1),
    topEdges,
    bottomEdges,
  };
}

/** Adds rows for more commits below the graph. */
export function extendGraph(graph: Graph, commits: readonly GraphCommit[]): Graph {
  const lanes = graph.lanes.slice();
  const rows = graph.rows.slice();
  for (const commit of commits) rows.push(rowOf(commit, lanes));
  return { rows, lanes };
}

/**
 * The graph of a list: only the new tail is drawn when the list kept its first commit and grew,
 * else everything from scratch.
 */
export function graphFor(previous: Graph, commits: readonly GraphCommit[]): Graph {
  const n = previous.rows.length;
  if (n > 0 && commits.length >= n && commits[0]?.sha === previous.rows[0]?.sha && commits[n - 1]?.sha === previous.rows[n - 1]?.sha) {
    return n === commits.length ? previous : extendGraph(previous, commits.slice(n));
  }
  return extendGraph(EMPTY_GRAPH, commits);
}
