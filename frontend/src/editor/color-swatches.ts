// Colour swatches before colour literals in the visible text; a hex literal's swatch carries a
// colour picker that writes the picked colour back, keeping the literal's alpha.
import { type Extension, type Range } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView, ViewPlugin, type ViewUpdate, WidgetType } from "@codemirror/view";

const COLOR = /#(?:[0-9a-fA-F]{8}|[0-9a-fA-F]{6}|[0-9a-fA-F]{4}|[0-9a-fA-F]{3})\b|\b(?:rgba?|hsla?)\([^)]*\)/gi;

/** The picker's six-digit value of a hex literal ("#" included). */
export function pickerValue(hex: string): string {
  const digits = hex.slice(1);
  if (digits.length <= 4) return `#${[...digits.slice(0, 3)].map((d) => d + d).join("")}`;
  return `#${digits.slice(0, 6)}`;
}

/** The literal written back for a picked colour ("#rrggbb"), keeping the original alpha. */
export function pickedLiteral(original: string, picked: string): string {
  const digits = original.slice(1);
  const alpha = digits.length === 8 ? digits.slice(6) : digits.length === 4 ? digits[3]! + digits[3]! : "";
  return `#${picked.slice(1, 7)}${alpha}`;
}

class Swatch extends WidgetType {
  constructor(
    readonly color: string,
    readonly from: number,
  ) {
    super();
  }
  override eq(other: Swatch) {
    return other.color === this.color && other.from === this.from;
  }
  toDOM(view: EditorView) {
    const wrap = document.createElement("span");
    wrap.className = "cm-color-swatch";
    wrap.style.background = this.color;
    if (this.color.startsWith("#")) {
      const input = document.createElement("input");
      input.type = "color";
      input.value = pickerValue(this.color);
      input.setAttribute("aria-label", "Pick colour");
      input.addEventListener("input", () => (wrap.style.background = input.value));
      input.addEventListener("change", () => {
        const literal = pickedLiteral(this.color, input.value);
        view.dispatch({ changes: { from: this.from, to: this.from + this.color.length, insert: literal } });
      });
      wrap.append(input);
    }
    return wrap;
  }
  override ignoreEvent() {
    return false;
  }
}

function swatches(view: EditorView): DecorationSet {
  const marks: Array<Range<Decoration>> = [];
  for (const { from, to } of view.visibleRanges) {
    const text = view.state.sliceDoc(from, to);
    for (const m of text.matchAll(COLOR)) {
      const at = from + (m.index ?? 0);
      marks.push(Decoration.widget({ widget: new Swatch(m[0], at), side: -1 }).range(at));
    }
  }
  return Decoration.set(marks, true);
}

export function colorSwatches(): Extension {
  return [
    ViewPlugin.fromClass(
      class {
        decorations: DecorationSet;
        constructor(view: EditorView) {
          this.decorations = swatches(view);
        }
        update(u: ViewUpdate) {
          if (u.docChanged || u.viewportChanged) this.decorations = swatches(u.view);
        }
      },
      { decorations: (v) => v.decorations },
    ),
    EditorView.baseTheme({
      ".cm-color-swatch": {
        display: "inline-block",
        position: "relative",
        width: "0.8em",
        height: "0.8em",
        marginRight: "3px",
        borderRadius: "2px",
        verticalAlign: "middle",
        outline: "1px solid rgba(127,127,127,.5)",
      },
      ".cm-color-swatch input": { position: "absolute", inset: "0", opacity: "0", width: "100%", height: "100%", cursor: "pointer", padding: "0", border: "0" },
    }),
  ];
}
