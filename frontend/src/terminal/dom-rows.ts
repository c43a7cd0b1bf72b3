// xterm.js's DOM renderer rebuilds every row between the first and the last one that changed, so a
// full-screen program that rewrites a few cells all over the screen (htop, an agent's spinner and
// status line) pays a whole screen of row building, style, layout and paint per update. This
// keeps what each row element last showed and passes on only the rows whose cells, position in
// the buffer or cursor differ. Anything else that changes how rows look (selection, focus, theme,
// options, size, a buffer switch, link underlines) forgets what was kept, and rows under coloured
// decorations (search matches) or character joiners are always rebuilt.
//
// It reaches into the emulator's internals (pinned @xterm/xterm version); when their shape is not
// the expected one nothing is changed and the renderer works as it always did.
import type { Terminal } from "@xterm/xterm";

const CELL_WORDS = 3; // content, foreground, background per cell

interface BufferLineInternals {
  _data: Uint32Array;
  _combined: Record<number, string>;
  _extendedAttrs: Record<number, unknown>;
}

interface BufferInternals {
  ydisp: number;
  ybase: number;
  y: number;
  x: number;
  lines: { get(i: number): BufferLineInternals | undefined };
}

type Method = (...args: never[]) => unknown;

interface DomRendererInternals {
  renderRows(start: number, end: number): void;
  _rowElements: HTMLElement[];
  _rowFactory: {
    _decorationService: { decorations: Iterable<{ options: { backgroundColor?: string; foregroundColor?: string } }> };
    _characterJoinerService?: { _characterJoiners?: unknown[] };
  };
  _bufferService: { buffer: BufferInternals; cols: number };
  _coreService: {
    isCursorHidden: boolean;
    isCursorInitialized: boolean;
    decPrivateModes: { cursorBlink?: boolean; cursorStyle?: string };
  };
  _coreBrowserService: { isFocused: boolean };
  _optionsService: { rawOptions: { cursorBlink?: boolean; cursorStyle?: string; cursorInactiveStyle?: string } };
  [name: string]: unknown;
}

interface RowShot {
  row: number; // the buffer line the element shows
  cursor: string; // the cursor's state on it, "" when it is elsewhere
  cells: Uint32Array;
}

// Everything that, besides the cells, changes how the DOM renderer draws: each forgets the rows.
const FORGETTING = [
  "handleResize",
  "handleCharSizeChanged",
  "handleDevicePixelRatioChange",
  "handleBlur",
  "handleFocus",
  "handleSelectionChanged",
  "clear",
  "_injectCss",
  "_handleOptionsChanged",
  "_setCellUnderline",
] as const;

const HOOKED = Symbol("tavro.domRows");

/** Makes the terminal's DOM renderer, now and after any renderer swap, rebuild only changed rows. */
export function keepUnchangedDomRows(term: Terminal): boolean {
  const renderService = (term as unknown as { _core?: { _renderService?: Record<string, unknown> } })._core
    ?._renderService;
  if (!renderService || typeof renderService.setRenderer !== "function") return false;
  const setRenderer = renderService.setRenderer as (r: unknown) => void;
  renderService.setRenderer = (renderer: unknown) => {
    hook(renderer);
    setRenderer.call(renderService, renderer);
  };
  const current = (renderService._renderer as { value?: unknown } | undefined)?.value;
  return hook(current);
}

function isDomRenderer(r: unknown): r is DomRendererInternals {
  if (typeof r !== "object" || r === null) return false;
  const o = r as Record<string, unknown>;
  return (
    typeof o.renderRows === "function" &&
    Array.isArray(o._rowElements) &&
    typeof o._rowFactory === "object" &&
    o._rowFactory !== null &&
    typeof (o._rowFactory as Record<string, unknown>)._decorationService === "object" &&
    typeof o._bufferService === "object" &&
    typeof o._coreService === "object" &&
    typeof o._coreBrowserService === "object" &&
    typeof o._optionsService === "object" &&
    FORGETTING.every((name) => typeof o[name] === "function")
  );
}

function hook(renderer: unknown): boolean {
  if (!isDomRenderer(renderer)) return false;
  if ((renderer as unknown as Record<symbol, boolean>)[HOOKED]) return true;
  (renderer as unknown as Record<symbol, boolean>)[HOOKED] = true;
  let shown: (RowShot | undefined)[] = [];
  const forget = () => {
    shown = [];
  };
  for (const name of FORGETTING) {
    const original = renderer[name] as Method;
    renderer[name] = (...args: never[]) => {
      forget();
      return original.apply(renderer, args);
    };
  }
  const renderRows = renderer.renderRows.bind(renderer);
  renderer.renderRows = (start: number, end: number) => {
    if (!keepable(renderer)) {
      forget();
      renderRows(start, end);
      return;
    }
    const buffer = renderer._bufferService.buffer;
    const words = renderer._bufferService.cols * CELL_WORDS;
    const cursorRow = buffer.ybase + buffer.y;
    let from = -1;
    let y = start;
    for (; y <= end; y++) {
      const row = y + buffer.ydisp;
      const line = buffer.lines.get(row);
      if (!line || !renderer._rowElements[y]) break;
      const cursor = row === cursorRow ? cursorState(renderer) : "";
      if (unchanged(shown[y], row, cursor, line, words)) {
        if (from >= 0) renderRows(from, y - 1);
        from = -1;
        continue;
      }
      remember(shown, y, row, cursor, line._data, words);
      if (from < 0) from = y;
    }
    if (from >= 0) renderRows(from, y - 1);
  };
  return true;
}

// Reuses the row's copy when the width is unchanged: a flood passes here for every row of every
// frame.
function remember(shown: (RowShot | undefined)[], y: number, row: number, cursor: string, data: Uint32Array, words: number) {
  const shot = shown[y];
  const cells = data.subarray(0, words);
  if (shot && shot.cells.length === cells.length) {
    shot.row = row;
    shot.cursor = cursor;
    shot.cells.set(cells);
  } else {
    shown[y] = { row, cursor, cells: cells.slice() };
  }
}

function keepable(r: DomRendererInternals): boolean {
  const factory = r._rowFactory;
  if ((factory._characterJoinerService?._characterJoiners?.length ?? 0) > 0) return false;
  for (const d of factory._decorationService.decorations) {
    if (d.options.backgroundColor || d.options.foregroundColor) return false;
  }
  return true;
}

function cursorState(r: DomRendererInternals): string {
  const o = r._optionsService.rawOptions;
  const modes = r._coreService.decPrivateModes;
  const x = Math.min(r._bufferService.buffer.x, r._bufferService.cols - 1);
  return [
    x,
    modes.cursorStyle ?? o.cursorStyle,
    modes.cursorBlink ?? o.cursorBlink,
    o.cursorInactiveStyle,
    r._coreService.isCursorHidden,
    r._coreService.isCursorInitialized,
    r._coreBrowserService.isFocused,
  ].join();
}

function hasEntries(o: Record<number, unknown>): boolean {
  for (const _ in o) return true;
  return false;
}

function unchanged(shot: RowShot | undefined, row: number, cursor: string, line: BufferLineInternals, words: number): boolean {
  if (!shot || shot.row !== row || shot.cursor !== cursor) return false;
  // Combined characters and extended attributes live outside the cell words.
  if (hasEntries(line._combined) || hasEntries(line._extendedAttrs)) return false;
  const data = line._data;
  if (data.length < words || shot.cells.length !== words) return false;
  const cells = shot.cells;
  for (let i = 0; i < words; i++) if (cells[i] !== data[i]) return false;
  return true;
}
