// @vitest-environment happy-dom
// The DOM renderer with unchanged rows kept, against the same emulator drawing every dirty row:
// after each step of a stream both show the same rows, and a redraw of a few cells rebuilds only
// their rows.
import { Terminal } from "@xterm/xterm";
import { afterEach, describe, expect, it } from "vitest";
import { keepUnchangedDomRows } from "./dom-rows";

const ESC = "\x1b";
const CSI = `${ESC}[`;
const at = (row: number, col: number) => `${CSI}${row};${col}H`;

const opened: Terminal[] = [];
afterEach(() => {
  for (const t of opened.splice(0)) {
    t.element?.parentElement?.remove();
    t.dispose();
  }
});

function open(kept: boolean, rows = 12, cols = 40) {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const term = new Terminal({ cols, rows, scrollback: 50, allowProposedApi: true });
  term.open(host);
  opened.push(term);
  if (kept) expect(keepUnchangedDomRows(term)).toBe(true);
  return term;
}

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
const write = (t: Terminal, data: string) => new Promise<void>((resolve) => t.write(data, resolve));
const rowsOf = (t: Terminal) => [...t.element!.querySelector(".xterm-rows")!.children].map((r) => r.innerHTML);

/** Counts row elements whose children were replaced. */
function rebuilt(t: Terminal) {
  const seen = new Set<Node>();
  const rows = t.element!.querySelector(".xterm-rows")!;
  const observer = new MutationObserver((records) => {
    for (const r of records) if (r.target.parentNode === rows) seen.add(r.target);
  });
  observer.observe(rows, { childList: true, subtree: true });
  return {
    count: async () => {
      await frame();
      for (const r of observer.takeRecords()) if (r.target.parentNode === rows) seen.add(r.target);
      observer.disconnect();
      return seen.size;
    },
  };
}

type Step = string | ((t: Terminal) => void);

const htopScreen = (tick: number) =>
  `${CSI}?1049h${CSI}H${CSI}2J` +
  Array.from({ length: 10 }, (_, i) => `${at(i + 1, 1)}${CSI}3${i % 8}m row ${i} ${CSI}0m${"x".repeat(20)}`).join("") +
  `${at(1, 30)}${CSI}1;32m${tick}${CSI}0m`;

/** The rows rebuilt when two cells far apart change on a drawn screen. */
async function rowsRebuiltByTwoCells(t: Terminal): Promise<number> {
  await write(t, htopScreen(1));
  await frame();
  const watch = rebuilt(t);
  await write(t, `${at(2, 30)}A${at(9, 30)}B`);
  return watch.count();
}

const CASES: [string, Step[]][] = [
  ["a few cells rewritten far apart", [htopScreen(1), `${at(1, 30)}${CSI}1;32m2`, `${at(9, 3)}${CSI}7mX${CSI}0m`, `${at(5, 1)}${CSI}K`]],
  ["lines scrolling up and the view scrolled back", ["one\r\ntwo\r\n", "x\r\n".repeat(15), "a\r\nb\r\n", (t) => t.scrollLines(-5), "c", (t) => t.scrollToBottom()]],
  ["identical lines scrolling", ["same\r\n".repeat(30), "same\r\n".repeat(3)]],
  ["the cursor moving, hidden and shown", ["abc\r\ndef", at(1, 2), `${CSI}?25l`, at(2, 1), `${CSI}?25h`, `${CSI}5 q`]],
  ["the alternate screen and back", ["main\r\n", htopScreen(3), `${CSI}?1049l`, "back"]],
  ["a selection over unchanged rows", ["sel one\r\nsel two\r\nsel three", (t) => t.select(0, 0, 45), "\r\nmore", (t) => t.clearSelection()]],
  ["combined characters and wide ones in place", ["e\u0301 \u4e2d\u6587", at(1, 1), "o\u0308", at(1, 4), "\u65e5"]],
  ["a theme change", ["colour\r\n", (t) => (t.options.theme = { foreground: "#ff0000" })]],
  ["a resize", ["row\r\n".repeat(8), (t) => t.resize(30, 8), "after"]],
  ["a search highlight over rows", ["find me\r\nnot here", (t) => void t.registerDecoration({ marker: t.registerMarker(-1)!, backgroundColor: "#ff0000", width: 4 }), "\r\n"]],
];

describe("DOM rows kept while unchanged", () => {
  it.each(CASES)("show the same rows as a full redraw: %s", async (_name, steps) => {
    const full = open(false);
    const kept = open(true);
    for (const step of steps) {
      for (const t of [full, kept]) {
        if (typeof step === "string") await write(t, step);
        else step(t);
      }
      await frame();
      expect(rowsOf(kept)).toEqual(rowsOf(full));
    }
  });

  it("rebuild only the rows whose cells changed", async () => {
    // The two rows of the cells, and the first row, which the cursor leaves.
    expect(await rowsRebuiltByTwoCells(open(true))).toBe(3);
    expect(await rowsRebuiltByTwoCells(open(false))).toBe(9);
  });

  it("takes over a renderer swapped in later", async () => {
    const kept = open(true);
    const core = (kept as unknown as { _core: { _renderService: { setRenderer(r: unknown): void }; _createRenderer(): unknown } })._core;
    core._renderService.setRenderer(core._createRenderer());
    expect(await rowsRebuiltByTwoCells(kept)).toBe(3);
  });
});
