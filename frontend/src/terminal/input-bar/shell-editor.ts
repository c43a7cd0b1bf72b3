// The CodeMirror pieces of the input bar: shell colouring in the terminal's palette, the faded
// history suggestion and the completion source. The component wires them to its leaf.
import type { IconSvgElement } from "@hugeicons/react";
import {
  CommandLineIcon,
  ComputerTerminal01Icon,
  File01Icon,
  Folder01Icon,
  SourceCodeIcon,
} from "@hugeicons/core-free-icons";
import {
  type Completion,
  type CompletionContext,
  type CompletionResult,
  insertCompletionText,
  startCompletion,
} from "@codemirror/autocomplete";
import { HighlightStyle, StreamLanguage, syntaxHighlighting } from "@codemirror/language";
import { shell } from "@codemirror/legacy-modes/mode/shell";
import { type EditorState, type Extension, Prec, StateEffect, StateField, Transaction } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView, type ViewUpdate, ViewPlugin } from "@codemirror/view";
import { tags } from "@lezer/highlight";
import type { ITheme } from "@xterm/xterm";
import { GhostWidget } from "../../ui/ghost-widget";
import {
  atCommandPosition,
  commandOptions,
  type ListedEntry,
  type OptionKind,
  pathOptions,
  pathTarget,
  type ShellOption,
  wordBefore,
  wordOptions,
} from "./complete";
import { ghostText, keptSuggestion } from "./suggest";

export const shellLanguage = StreamLanguage.define(shell);

/** Colours of the command text, from the terminal's palette. */
export function shellHighlight(theme: ITheme): Extension {
  const fg = theme.foreground;
  const dim = theme.brightBlack;
  return syntaxHighlighting(
    HighlightStyle.define([
      { tag: tags.keyword, color: theme.magenta },
      { tag: [tags.string, tags.special(tags.string)], color: theme.green },
      { tag: tags.comment, color: dim, fontStyle: "italic" },
      { tag: [tags.number, tags.bool, tags.atom], color: theme.yellow },
      { tag: tags.standard(tags.variableName), color: theme.cyan },
      { tag: tags.special(tags.variableName), color: theme.blue },
      { tag: [tags.variableName, tags.definition(tags.variableName)], color: fg },
      { tag: tags.operator, color: dim },
    ]),
  );
}

export interface BarLook {
  fontFamily: string;
  fontSize: number;
  theme: ITheme;
}

/** Font, caret, selection and sizes of the editor. */
export function barTheme({ fontFamily, fontSize, theme }: BarLook): Extension {
  return EditorView.theme({
    "&": { backgroundColor: "transparent", color: theme.foreground ?? "inherit", fontSize: `${fontSize}px`, maxHeight: "200px" },
    "&.cm-focused": { outline: "none" },
    ".cm-scroller": { fontFamily, lineHeight: "1.5", overflow: "auto" },
    ".cm-content": { padding: "0", caretColor: theme.cursor ?? "inherit" },
    ".cm-line": { padding: "0" },
    ".cm-cursor, .cm-dropCursor": { borderLeftColor: theme.cursor ?? "currentColor" },
    "&.cm-focused .cm-selectionBackground, .cm-selectionBackground, ::selection": {
      backgroundColor: theme.selectionBackground ?? "rgba(255,255,255,0.15)",
    },
    // One line however narrow the pane: cut short with an ellipsis rather than wrapped.
    ".cm-placeholder": {
      color: "rgba(128,128,128,0.5)",
      maxWidth: "100%",
      overflow: "hidden",
      whiteSpace: "pre",
      textOverflow: "ellipsis",
    },
    ".cm-shell-ghost": { opacity: "0.4" },
    ".cm-tooltip.cm-tooltip-autocomplete > ul": { fontFamily, maxHeight: "16em" },
    ".cm-shell-option-icon": { display: "inline-flex", width: "1.2em", marginRight: "0.4em", verticalAlign: "-0.15em" },
  });
}

// ---- the caret across a redraw -----------------------------------------------------------------

/**
 * Lets go of the page's selection before the editor redraws changed text it holds. WebKit repaints
 * its whole view (every terminal row beside the bar: a frame of 20 ms and more instead of 7) when
 * a script removes the node the caret is in, and the editor does that whenever it replaces a
 * line's text nodes, as on the first key into the empty bar. With no selection there is nothing to
 * repaint; the editor reads the page's selection after a redraw and, finding none, sets the caret
 * again. Not while an input method composes: it needs its selection.
 */
export const caretOffDuringRedraw = ViewPlugin.define(() => ({
  update(update: ViewUpdate) {
    const { view } = update;
    if (!update.docChanged || view.compositionStarted || !view.hasFocus) return;
    const selection = view.contentDOM.ownerDocument.getSelection();
    if (selection && selection.rangeCount > 0 && view.contentDOM.contains(selection.focusNode)) selection.removeAllRanges();
  },
}));

/**
 * A plain character goes into the bar as the editor's own change. Left to the web view, WebKitGTK
 * runs its editing command first (laying the page out again), then the editor reads the change
 * back from the page: the character was drawn a frame later. Keys with Ctrl, Alt or Meta, dead
 * keys and whatever an input method composes take the usual way.
 */
export const typeCharacters = Prec.lowest(
  EditorView.domEventHandlers({
    keydown(event, view) {
      if (event.ctrlKey || event.altKey || event.metaKey || event.isComposing || event.keyCode === 229 || view.composing) return false;
      if ([...event.key].length !== 1 || event.key < " " || event.key === "\x7f") return false;
      view.dispatch(view.state.replaceSelection(event.key), { scrollIntoView: true, userEvent: "input.type" });
      event.preventDefault();
      return true;
    },
  }),
);

// ---- the history suggestion ---------------------------------------------------------------------

/** Stores the answer of the history for the text it was asked with. */
export const setSuggestion = StateEffect.define<string>();

export const suggestionField = StateField.define<string>({
  create: () => "",
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(setSuggestion)) return effect.value;
    return tr.docChanged ? keptSuggestion(value, tr.newDoc.toString()) : value;
  },
});

/** The rest of the suggestion as the editor would draw it now, or "". */
export function shownGhost(state: EditorState): string {
  const main = state.selection.main;
  return state.selection.ranges.length === 1 ? ghostText(state.field(suggestionField), state.doc.toString(), main) : "";
}

const ghostDecorations = EditorView.decorations.compute([suggestionField, "doc", "selection"], (state): DecorationSet => {
  const text = shownGhost(state);
  if (text === "") return Decoration.none;
  return Decoration.set([Decoration.widget({ widget: new GhostWidget(text, "cm-shell-ghost", true), side: 1 }).range(state.doc.length)]);
});

export const ghostSuggestion: Extension = [suggestionField, ghostDecorations];

/** Appends the rest of the shown suggestion; false when none is shown. */
export function acceptSuggestion(view: EditorView): boolean {
  const rest = shownGhost(view.state);
  if (rest === "") return false;
  const end = view.state.doc.length;
  view.dispatch({
    changes: { from: end, insert: rest },
    selection: { anchor: end + rest.length },
    effects: setSuggestion.of(""),
    userEvent: "input.complete",
  });
  return true;
}

/** Puts `text` in place of the whole line, the caret at its end; the suggestion goes with the old text. */
export function replaceAll(view: EditorView, text: string, extra: { addToHistory?: boolean } = {}): void {
  view.dispatch({
    changes: { from: 0, to: view.state.doc.length, insert: text },
    selection: { anchor: text.length },
    effects: setSuggestion.of(""),
    ...(extra.addToHistory === false ? { annotations: Transaction.addToHistory.of(false) } : {}),
  });
}

// ---- completion -------------------------------------------------------------------------------------

export interface CompletionInputs {
  /** The loaded command names. */
  names(): readonly string[];
  /** The leaf's tracked directory, or null. */
  cwd(): string | null;
  /** Lists a folder; null when that fails. */
  listDir(dir: string, showHidden: boolean): Promise<readonly ListedEntry[] | null>;
  /** The history list is open (no completion then). */
  historyOpen(): boolean;
}

const ICONS: Record<OptionKind, IconSvgElement> = {
  command: ComputerTerminal01Icon,
  keyword: CommandLineIcon,
  folder: Folder01Icon,
  file: File01Icon,
  word: SourceCodeIcon,
};

/** An icon as an SVG element, for the parts of the bar CodeMirror draws. */
export function iconElement(icon: IconSvgElement, className: string): SVGSVGElement {
  const ns = "http://www.w3.org/2000/svg";
  const svg = document.createElementNS(ns, "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("width", "1em");
  svg.setAttribute("height", "1em");
  svg.setAttribute("fill", "none");
  svg.setAttribute("class", className);
  svg.setAttribute("aria-hidden", "true");
  for (const [tag, attrs] of icon as unknown as Array<[string, Record<string, string>]>) {
    const el = document.createElementNS(ns, tag);
    for (const [name, value] of Object.entries(attrs)) {
      if (name === "key") continue;
      el.setAttribute(name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`), value);
    }
    svg.appendChild(el);
  }
  return svg;
}

const KIND = Symbol("kind");
type ShellCompletion = Completion & { [KIND]: OptionKind };

/** Draws the option's own icon in front of its label (the editor's icons are off). */
export const optionIcon = {
  render(completion: Completion): Node | null {
    const kind = (completion as Partial<ShellCompletion>)[KIND];
    return kind ? iconElement(ICONS[kind], "cm-shell-option-icon") : null;
  },
  position: 20,
};

function toCompletion(option: ShellOption): ShellCompletion {
  const completion: ShellCompletion = { label: option.label, [KIND]: option.kind };
  if (option.kind === "folder") {
    // A folder is where the next name is looked for: list it at once.
    completion.apply = (view, picked, from, to) => {
      view.dispatch(insertCompletionText(view.state, picked.label, from, to));
      setTimeout(() => startCompletion(view), 0);
    };
  }
  return completion;
}

function result(from: number, options: ShellOption[]): CompletionResult | null {
  return options.length === 0 ? null : { from, options: options.map(toCompletion), filter: false };
}

/** The bar's completion source: command names, then paths, then words of the text. */
export function shellCompletions(inputs: CompletionInputs) {
  return async (context: CompletionContext): Promise<CompletionResult | null> => {
    if (inputs.historyOpen()) return null;
    const line = context.state.doc.lineAt(context.pos);
    const { from, word } = wordBefore(line.text, context.pos - line.from);
    if (word === "" && !context.explicit) return null;
    const start = line.from + from;
    if (atCommandPosition(context.state.doc.sliceString(0, start))) {
      return result(start, commandOptions(word, inputs.names()));
    }
    const cwd = inputs.cwd();
    const target = cwd ? pathTarget(word, cwd) : null;
    if (target) {
      const entries = await inputs.listDir(target.dir, target.base.startsWith("."));
      if (context.aborted) return null;
      const found = entries ? pathOptions(entries, target.base) : [];
      if (found.length > 0) return result(context.pos - target.base.length, found);
    }
    return result(start, wordOptions(context.state.doc.toString(), word));
  };
}
