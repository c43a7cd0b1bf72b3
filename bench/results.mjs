// The figures a benchmark prints, also as one JSON line each, appended to the file named by
// TAVRO_BENCH_RESULTS (nothing when it is unset); bench/table.mjs prints them as one table. The
// fields are those of results.hpp: id ("base:variant" where one figure is measured several ways),
// figure, tavro, unit, and optionally reference + ref (+ refNote when the tool could not run),
// ratio, note.
import { appendFileSync } from "node:fs";

const finite = (v) => (typeof v === "number" && Number.isFinite(v) ? v : null);

export function record(figure) {
  const path = process.env.TAVRO_BENCH_RESULTS;
  if (!path) return;
  const line = { ...figure, tavro: finite(figure.tavro) };
  if ("ref" in figure) line.ref = finite(figure.ref);
  if ("ratio" in figure) line.ratio = finite(figure.ratio);
  appendFileSync(path, `${JSON.stringify(line)}\n`);
}
