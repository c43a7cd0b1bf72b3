// A text comparison drawn with CodeMirror's merge view: side by side ("split") or in one column
// with the old lines shown above the new ones ("stacked"). The blocks come from our line diff;
// CodeMirror marks the changed characters inside each block and folds the unchanged stretches.
import { Change, diff, getChunks, getOriginalDoc, MergeView, unifiedMergeView } from "@codemirror/merge";
import { EditorState, type Extension } from "@codemirror/state";
import { EditorView, GutterMarker, gutter, lineNumbers } from "@codemirror/view";
import { useEffect, useRef } from "react";
import { blockRanges, type LineOp } from "./line-diff";

export type DiffLayout = "split" | "stacked";

const COLLAPSE = { margin: 3, minSize: 1 };

/** Changes for the merge view: each block of our diff, refined to the characters that differ. */
export function mergeChanges(a: string, b: string, ops: readonly LineOp[]): Change[] {
  const out: Change[] = [];
  for (const r of blockRanges(ops, a, b)) {
    const inner = diff(a.slice(r.fromA, r.toA), b.slice(r.fromB, r.toB), { scanLimit: 500 });
    if (inner.length === 0) {
      out.push(new Change(r.fromA, r.toA, r.fromB, r.toB));
      continue;
    }
    for (const c of inner) out.push(new Change(c.fromA + r.fromA, c.toA + r.fromA, c.fromB + r.fromB, c.toB + r.fromB));
  }
  return out;
}

const theme = EditorView.theme({
  "&": {
    height: "100%",
    fontSize: "12px",
    backgroundColor: "transparent",
  },
  ".cm-scroller": {
    fontFamily: "var(--workspace-mono-family, monospace)",
    lineHeight: "1.6",
  },
  ".cm-gutters": {
    backgroundColor: "transparent",
    borderRight: "1px solid var(--border)",
    color: "var(--muted-foreground)",
  },
  ".cm-lineNumbers .cm-gutterElement, .cm-oldLineNumbers .cm-gutterElement": {
    minWidth: "3ch",
    padding: "0 6px 0 4px",
    textAlign: "right",
  },
  ".cm-diffMarkers .cm-gutterElement": { width: "1.4ch", textAlign: "center", padding: "0 2px" },
  "&.cm-merge-b .cm-changedLine, .cm-inlineChangedLine": {
    backgroundColor: "color-mix(in oklab, var(--status-added) 16%, transparent)",
  },
  "&.cm-merge-a .cm-changedLine, .cm-deletedChunk": {
    backgroundColor: "color-mix(in oklab, var(--status-removed) 16%, transparent)",
  },
  "&.cm-merge-b .cm-changedText": {
    background: "color-mix(in oklab, var(--status-added) 38%, transparent)",
  },
  "&.cm-merge-a .cm-changedText, .cm-deletedChunk .cm-deletedText": {
    background: "color-mix(in oklab, var(--status-removed) 38%, transparent)",
  },
  "& .cm-collapsedLines": {
    color: "var(--muted-foreground)",
    background: "var(--muted)",
    fontSize: "11px",
    "&:before, &:after": { content: "none" },
  },
});

/** The empty line after a final line feed is no line of the file: it gets no number. */
const isTrailingEmpty = (state: EditorState, n: number) => n === state.doc.lines && n > 1 && state.doc.line(n).length === 0;
const numbers = () => lineNumbers({ formatNumber: (n, state) => (isTrailingEmpty(state, n) ? "" : String(n)) });

function baseExtensions(): Extension[] {
  return [
    EditorState.readOnly.of(true),
    EditorView.editable.of(false),
    // Only "\n" ends a line, so a carriage return stays part of its line as in the diff.
    EditorState.lineSeparator.of("\n"),
    EditorState.phrases.of({ "$ unchanged lines": "$ unchanged lines" }),
    theme,
  ];
}

class TextMarker extends GutterMarker {
  constructor(
    private readonly lines: string[],
    private readonly lineHeight: number,
  ) {
    super();
  }
  override eq(other: GutterMarker): boolean {
    return other instanceof TextMarker && other.lines.join("\n") === this.lines.join("\n") && other.lineHeight === this.lineHeight;
  }
  override toDOM(): Node {
    if (this.lines.length === 1) return document.createTextNode(this.lines[0] ?? "");
    const box = document.createElement("div");
    for (const text of this.lines) {
      const row = box.appendChild(document.createElement("div"));
      row.style.height = `${this.lineHeight}px`;
      row.textContent = text;
    }
    return box;
  }
}

const isDeletion = (widget: object) => "buildDOM" in widget;

/** The chunk whose deleted lines a block widget at this position shows. */
function deletedChunkAt(state: EditorState, pos: number) {
  return getChunks(state)?.chunks.find((c) => c.fromB === pos && c.toA > c.fromA) ?? null;
}

/** Old line numbers beside context lines and deleted lines; "+" and "−" marks in their own column. */
function stackedGutters(): Extension[] {
  // An unchanged line is as far below the end of the last chunk before it on both sides.
  const oldNumber = (state: EditorState, pos: number): number | null => {
    const orig = getOriginalDoc(state);
    const after = (doc: EditorState["doc"], to: number) => (to > doc.length ? doc.lines + 1 : doc.lineAt(to).number);
    let lineA = 1;
    let lineB = 1;
    for (const c of getChunks(state)?.chunks ?? []) {
      if (c.fromB > pos) break;
      if (pos < c.toB) return null;
      lineA = after(orig, c.toA);
      lineB = after(state.doc, c.toB);
    }
    return lineA + state.doc.lineAt(pos).number - lineB;
  };
  const deletedLines = (view: EditorView, pos: number): number[] | null => {
    const chunk = deletedChunkAt(view.state, pos);
    if (!chunk) return null;
    const orig = getOriginalDoc(view.state);
    const first = orig.lineAt(chunk.fromA).number;
    const last = orig.lineAt(chunk.endA).number;
    return Array.from({ length: last - first + 1 }, (_, i) => first + i);
  };
  const inserted = (state: EditorState, pos: number) => (getChunks(state)?.chunks ?? []).some((c) => pos >= c.fromB && pos < c.toB);
  return [
    gutter({
      class: "cm-oldLineNumbers",
      lineMarker: (view, line) => {
        if (isTrailingEmpty(view.state, view.state.doc.lineAt(line.from).number)) return null;
        const n = oldNumber(view.state, line.from);
        return n === null ? null : new TextMarker([String(n)], view.defaultLineHeight);
      },
      widgetMarker: (view, widget, block) => {
        if (!isDeletion(widget)) return null;
        const numbers = deletedLines(view, block.from);
        return numbers ? new TextMarker(numbers.map(String), view.defaultLineHeight) : null;
      },
      lineMarkerChange: (update) => update.docChanged || update.transactions.length > 0,
    }),
    numbers(),
    gutter({
      class: "cm-diffMarkers",
      lineMarker: (view, line) => (inserted(view.state, line.from) ? new TextMarker(["+"], view.defaultLineHeight) : null),
      widgetMarker: (view, widget, block) => {
        if (!isDeletion(widget)) return null;
        const numbers = deletedLines(view, block.from);
        return numbers ? new TextMarker(numbers.map(() => "\u2212"), view.defaultLineHeight) : null;
      },
      lineMarkerChange: (update) => update.docChanged || update.transactions.length > 0,
    }),
  ];
}

export interface MergeDiffProps {
  original: string;
  modified: string;
  ops: readonly LineOp[];
  layout: DiffLayout;
}

export function MergeDiff({ original, modified, ops, layout }: MergeDiffProps) {
  const host = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    const parent = host.current;
    if (!parent) return;
    const a = original;
    const b = modified;
    const changes = mergeChanges(a, b, ops);
    const diffConfig = { override: (x: string, y: string) => (x === a && y === b ? changes : diff(x, y)) };
    if (layout === "split") {
      const view = new MergeView({
        a: { doc: a, extensions: [...baseExtensions(), numbers()] },
        b: { doc: b, extensions: [...baseExtensions(), numbers()] },
        parent,
        highlightChanges: true,
        gutter: true,
        collapseUnchanged: COLLAPSE,
        diffConfig,
      });
      return () => view.destroy();
    }
    const view = new EditorView({
      parent,
      state: EditorState.create({
        doc: b,
        extensions: [
          ...baseExtensions(),
          ...stackedGutters(),
          unifiedMergeView({
            original: a,
            mergeControls: false,
            highlightChanges: true,
            gutter: false,
            syntaxHighlightDeletions: false,
            collapseUnchanged: COLLAPSE,
            diffConfig,
          }),
        ],
      }),
    });
    return () => view.destroy();
  }, [original, modified, ops, layout]);

  return <div ref={host} data-testid="diff-merge" data-layout={layout} className="tavro-merge-diff h-full min-h-0 overflow-hidden" />;
}
