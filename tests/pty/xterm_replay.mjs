#!/usr/bin/env node
// Replays terminal output pairs into the page's emulator (xterm.js, headless) and says whether
// both leave the same screen, scrollback, cursor and colours. Input: a JSON file of cases
// {name, cols, rows, scrollback, full, short (both Base64), resize?: {fromEnd, cols, rows}};
// the resize lands `fromEnd` bytes before the end of either stream. Output on standard output: a
// JSON array of {name, equal, diff, marks: [full, short]}, where marks counts the OSC 133
// payloads each stream delivered.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, "..", "..", "frontend", "package.json"));
const { Terminal } = require("@xterm/headless");

const write = (term, bytes) => new Promise((resolve) => term.write(bytes, resolve));

function cellText(cell) {
  return [
    cell.getChars(),
    cell.getWidth(),
    cell.getFgColorMode(),
    cell.getFgColor(),
    cell.getBgColorMode(),
    cell.getBgColor(),
    cell.isBold(),
    cell.isItalic(),
    cell.isDim(),
    cell.isUnderline(),
    cell.isBlink(),
    cell.isInverse(),
    cell.isInvisible(),
    cell.isStrikethrough(),
    cell.isOverline(),
  ].join(",");
}

function dumpBuffer(term, buffer) {
  const lines = [];
  for (let y = 0; y < buffer.length; y++) {
    const line = buffer.getLine(y);
    const cells = [];
    for (let x = 0; x < term.cols; x++) cells.push(cellText(line.getCell(x)));
    lines.push(`${line.isWrapped ? "w" : "-"} ${cells.join("|")}`);
  }
  return {
    type: buffer.type,
    length: buffer.length,
    baseY: buffer.baseY,
    viewportY: buffer.viewportY,
    cursorX: buffer.cursorX,
    cursorY: buffer.cursorY,
    lines,
    text: Array.from({ length: buffer.length }, (_, y) => buffer.getLine(y).translateToString(true)),
  };
}

async function run(c, bytes) {
  const term = new Terminal({ cols: c.cols, rows: c.rows, scrollback: c.scrollback, allowProposedApi: true });
  let marks = 0;
  term.parser.registerOscHandler(133, () => {
    marks++;
    return true;
  });
  if (c.resize && c.resize.fromEnd <= bytes.length) {
    const at = bytes.length - c.resize.fromEnd;
    await write(term, bytes.subarray(0, at));
    term.resize(c.resize.cols, c.resize.rows);
    await write(term, bytes.subarray(at));
  } else {
    await write(term, bytes);
  }
  // What the next text is drawn with: the colours and attributes carried to the end.
  await write(term, "X");
  const active = term.buffer.active;
  const probe = active.getLine(active.baseY + active.cursorY).getCell(Math.max(0, active.cursorX - 1));
  const state = {
    normal: dumpBuffer(term, term.buffer.normal),
    alternate: active.type === "alternate" ? dumpBuffer(term, term.buffer.alternate) : null,
    probe: probe ? cellText(probe) : null,
    modes: JSON.stringify(term.modes),
  };
  term.dispose();
  return { state, marks };
}

function firstDifference(a, b, path = "") {
  if (typeof a !== typeof b) return `${path}: ${typeof a} vs ${typeof b}`;
  if (a === null || typeof a !== "object") return a === b ? null : `${path}: ${JSON.stringify(a)} vs ${JSON.stringify(b)}`;
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const k of keys) {
    const d = firstDifference(a[k], b[k], `${path}.${k}`);
    if (d) return d;
  }
  return null;
}

const cases = JSON.parse(readFileSync(process.argv[2], "utf8"));
const results = [];
for (const c of cases) {
  const full = await run(c, Buffer.from(c.full, "base64"));
  const short = await run(c, Buffer.from(c.short, "base64"));
  const diff = firstDifference(full.state, short.state);
  results.push({ name: c.name, equal: diff === null, diff, marks: [full.marks, short.marks] });
}
process.stdout.write(JSON.stringify(results));
