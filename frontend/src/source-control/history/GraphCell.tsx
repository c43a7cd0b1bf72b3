// One row's piece of the commit graph: the lines through the row and the commit's node.
import { memo } from "react";
import type { GraphRow } from "./lane-graph";

export const ROW_HEIGHT = 32;
const MID = ROW_HEIGHT / 2;
const STEP = 14;
export const MAX_DRAWN_LANES = 6;

const laneX = (lane: number) => 8 + STEP * lane;

/** The cell's width for the widest row of the list. */
export function graphWidth(maxLaneCount: number): number {
  return Math.max(22, 16 + STEP * (Math.min(maxLaneCount, MAX_DRAWN_LANES) - 1) + 6);
}

export const GraphCell = memo(function GraphCell({ row, maxLaneCount, open }: { row: GraphRow; maxLaneCount: number; open: boolean }) {
  const width = graphWidth(maxLaneCount);
  const drawn = Math.min(maxLaneCount, MAX_DRAWN_LANES);
  const excess = row.laneCount - drawn;
  const x = laneX(row.lane);
  const line = { strokeWidth: 1.5, strokeLinecap: "round" as const, fill: "none" };
  return (
    <svg width={width} height={ROW_HEIGHT} className="block shrink-0 overflow-visible" aria-hidden>
      {row.topEdges.map((e) =>
        e.kind === "straight" ? (
          <line key={`t${e.lane}`} x1={laneX(e.lane)} y1={0} x2={laneX(e.lane)} y2={MID} stroke={e.color} {...line} />
        ) : (
          <path
            key={`m${e.fromLane}`}
            d={`M ${laneX(e.fromLane)} 0 C ${laneX(e.fromLane)} ${MID - 0.55 * MID}, ${laneX(e.toLane)} ${MID - 0.55 * MID}, ${laneX(e.toLane)} ${MID}`}
            stroke={e.color}
            {...line}
          />
        ),
      )}
      {row.bottomEdges.map((e) =>
        e.kind === "straight" ? (
          <line key={`b${e.lane}`} x1={laneX(e.lane)} y1={MID} x2={laneX(e.lane)} y2={ROW_HEIGHT} stroke={e.color} {...line} />
        ) : (
          <path
            key={`r${e.toLane}`}
            d={`M ${laneX(e.fromLane)} ${MID} C ${laneX(e.fromLane)} ${MID + 0.45 * MID}, ${laneX(e.toLane)} ${MID + 0.45 * MID}, ${laneX(e.toLane)} ${ROW_HEIGHT}`}
            stroke={e.color}
            {...line}
          />
        ),
      )}
      {open && <circle cx={x} cy={MID} r={6.5} fill={row.nodeColor} opacity={0.35} />}
      <circle cx={x} cy={MID} r={open ? 4.6 : 3.6} fill={row.nodeColor} stroke="var(--background)" strokeWidth={1.5} />
      {excess > 0 && (
        <text x={width - 1} y={MID + 3} fontSize={8} textAnchor="end" fill="var(--muted-foreground)">
          +{excess}
        </text>
      )}
    </svg>
  );
});
