#!/usr/bin/env node
// One table of every figure `make bench` measured: figure | Tavro | reference tool | ratio | target.
// Reads the JSON lines the benchmarks appended to the results file (bench/results.hpp and
// results.mjs write them; a line with `meta` is a remark on the run itself).
// Usage: bench/table.mjs <results file>
//
// The ratio is Tavro's figure divided by the reference's, in the figure's unit (for times below 1
// is faster, for rates above 1 is faster), unless the benchmark gives its own. The targets are
// those docs/architecture.md lists under `make bench`.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";

// In the order the table shows them; targets as `ratio: [comparison, bound]` and
// `value: [comparison, bound, unit]`.
const CATALOGUE = [
  ["terminal.native"],
  ["terminal.stream"],
  ["window.cat", { ratio: ["<=", 1.0] }],
  ["window.cat_cpu", { ratio: ["<=", 1.5] }],
  ["window.dropped", { value: ["==", 0, "bytes"] }],
  ["window.echo_idle", { ratio: ["<=", 0.25] }],
  ["window.echo_idle_p99", { ratio: ["<=", 0.5] }],
  ["window.echo_flood_median", { ratio: ["<=", 0.25] }],
  ["window.echo_flood", { ratio: ["<=", 0.25] }],
  ["window.htop", { ratio: ["<=", 1.5] }],
  ["window.idle_cpu", { ratio: ["<=", 1.5] }],
  ["window.agent_spin", { ratio: ["<=", 1.5] }],
  ["window.agent_idle", { ratio: ["<=", 1.5] }],
  ["window.bar_echo", { value: ["<=", 16, "ms"] }],
  ["keystroke.native"],
  ["keystroke.native_saves"],
  ["dispatch.sync", { ratio: [">=", 0.5] }],
  ["dispatch.async"],
  ["dispatch.unknown"],
  ["spawn"],
  ["loopback.median"],
  ["loopback.p99"],
  ["loopback.loaded_p99"],
  ["loopback.page"],
  ["startup.first_call"],
  ["startup.prompt", { ratio: ["<=", 1.0] }],
  ["window.start", { ratio: ["<=", 1.0] }],
  ["window.pss", { ratio: ["<=", 1.5] }],
  ["window.tabs_pss", { ratio: ["<=", 1.5] }],
  ["window.tabs_cpu"],
  ["startup.rss"],
  ["page.scripts", { value: ["<=", 1.2, "MB"] }],
  ["search.content", { ratio: ["<=", 1.0] }],
  ["search.list", { ratio: ["<=", 1.0] }],
  ["search.fuzzy_median", { value: ["<=", 10, "ms"] }],
  ["search.fuzzy_p95"],
  ["search.fuzzy_worst", { value: ["<=", 30, "ms"] }],
  ["search.fuzzy_slowest"],
  ["search.first_key"],
  ["search.after_change"],
  ["search.index"],
  ["search.memory", { value: ["<", 100, "MB"] }],
  ["git.snapshot", { ratio: ["<=", 1.2] }],
  ["history.load"],
  ["history.lookup_median"],
  ["history.lookup_worst", { value: ["<=", 50, "ms"] }],
  ["git.history_page", { value: ["<=", 10, "ms"] }],
  ["git.history_walk"],
  ["lsp.framing", { value: [">=", 500, "MB/s"], ratio: [">=", 0.5] }],
  ["lsp.framing_skip"],
  ["stt.generated"],
  ["stt.real"],
];

const SIGN = { "<=": "≤", ">=": "≥", "<": "<", ">": ">", "==": "=" };
const holds = ([op, bound], v) =>
  ({ "<=": v <= bound, ">=": v >= bound, "<": v < bound, ">": v > bound, "==": v === bound })[op];

export function number(v) {
  if (!Number.isFinite(v)) return "—";
  const a = Math.abs(v);
  const digits = a >= 100 || Number.isInteger(v) ? 0 : a >= 10 ? 1 : 2;
  return v.toLocaleString("en-US", { minimumFractionDigits: digits, maximumFractionDigits: digits });
}

const base = (id) => id.split(":")[0];

/** The table's rows from the results' lines: [figure, tavro, reference, ratio, target] and notes. */
export function rows(lines) {
  const records = lines.filter((l) => l.id);
  const order = new Map(CATALOGUE.map(([id], i) => [id, i]));
  const targets = new Map(CATALOGUE.map(([id, target]) => [id, target]));
  // Every figure the catalogue expects shows, measured or not; a figure it does not know last.
  const out = [
    ...CATALOGUE.filter(([id]) => !records.some((r) => base(r.id) === id)).map(([id, target]) => ({ id, missing: true, target })),
    ...records.map((r) => ({ ...r, target: targets.get(base(r.id)) })),
  ];
  out.sort((a, b) => (order.get(base(a.id)) ?? Infinity) - (order.get(base(b.id)) ?? Infinity));
  const notes = [];
  const table = out.map((r) => {
    if (r.missing) return [r.id, "not measured", "—", "—", targetText(r.target, NaN, NaN)];
    const unit = r.unit ?? "";
    const tavro = Number.isFinite(r.tavro) ? `${number(r.tavro)} ${unit}` : "none";
    let reference = "—";
    let ratio = NaN;
    if (r.reference) {
      if (Number.isFinite(r.ref)) {
        reference = `${r.reference} ${number(r.ref)} ${unit}`;
        // A reference that cost nothing measurable (CPU ticks are 10 ms) beside a figure that did
        // is no ratio but still a miss of any ratio target.
        ratio = Number.isFinite(r.ratio) ? r.ratio : !Number.isFinite(r.tavro) ? NaN : r.ref !== 0 ? r.tavro / r.ref : r.tavro > 0 ? Infinity : NaN;
      } else {
        reference = `${r.reference}: ${r.refNote ?? "no figure"}`;
      }
    }
    if (r.note) notes.push(`${r.figure.trim()}: ${r.note}`);
    return [
      r.figure,
      tavro,
      reference,
      ratio === Infinity ? "∞" : Number.isFinite(ratio) ? `${ratio !== 0 && Math.abs(ratio) < 0.1 ? ratio.toPrecision(2) : ratio.toFixed(2)}×` : "—",
      targetText(r.target, r.tavro, ratio),
    ];
  });
  return { table, notes };
}

function targetText(target, value, ratio) {
  if (!target) return "—";
  const parts = [];
  let met = true;
  let known = true;
  if (target.value) {
    parts.push(`${SIGN[target.value[0]]} ${number(target.value[1])} ${target.value[2]}`);
    if (Number.isFinite(value)) met &&= holds(target.value, value);
    else known = false;
  }
  if (target.ratio) {
    parts.push(`${SIGN[target.ratio[0]]} ${target.ratio[1].toFixed(2)}×`);
    if (Number.isFinite(ratio) || ratio === Infinity) met &&= holds(target.ratio, ratio);
    else known = false;
  }
  return `${parts.join(", ")}${known ? (met ? " (met)" : " (missed)") : ""}`;
}

export function render(lines) {
  const { table, notes } = rows(lines);
  const header = ["figure", "Tavro", "reference tool", "ratio", "target"];
  const all = [header, ...table];
  const width = header.map((_, c) => Math.max(...all.map((r) => [...r[c]].length)));
  const line = (r) => `| ${r.map((cell, c) => cell + " ".repeat(width[c] - [...cell].length)).join(" | ")} |`;
  const out = [];
  for (const l of lines.filter((x) => x.meta)) out.push(l.meta);
  out.push(line(header), `|${width.map((w) => "-".repeat(w + 2)).join("|")}|`, ...table.map(line));
  if (notes.length) out.push("", "notes:", ...notes.map((n) => `- ${n}`));
  return out.join("\n");
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const file = process.argv[2];
  if (!file) {
    console.error("usage: bench/table.mjs <results file>");
    process.exit(2);
  }
  const lines = readFileSync(file, "utf8")
    .split("\n")
    .filter((l) => l.trim())
    .flatMap((l) => {
      try {
        return [JSON.parse(l)];
      } catch {
        return [{ meta: `unreadable line in the results: ${l.slice(0, 80)}` }];
      }
    });
  console.log(render(lines));
}
