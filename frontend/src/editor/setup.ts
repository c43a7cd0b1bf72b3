// The editor's basic set-up and its Vim commands.
import { autocompletion, closeBrackets, closeBracketsKeymap, completionKeymap } from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { bracketMatching, defaultHighlightStyle, foldGutter, foldKeymap, indentOnInput, syntaxHighlighting } from "@codemirror/language";
import { lintKeymap } from "@codemirror/lint";
import { highlightSelectionMatches, searchKeymap } from "@codemirror/search";
import { EditorState, type Extension, Facet } from "@codemirror/state";
import {
  crosshairCursor,
  drawSelection,
  dropCursor,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
  rectangularSelection,
} from "@codemirror/view";
import { Vim } from "@replit/codemirror-vim";

/** The editor's keymap: its standard keys, which win over the workbench's while it has focus. */
export const editorKeymap = [...closeBracketsKeymap, ...defaultKeymap, ...searchKeymap, ...historyKeymap, ...foldKeymap, ...completionKeymap, ...lintKeymap, indentWithTab];

export const basicSetup: Extension = [
  lineNumbers(),
  highlightActiveLineGutter(),
  highlightSpecialChars(),
  history(),
  foldGutter(),
  drawSelection(),
  dropCursor(),
  EditorState.allowMultipleSelections.of(true),
  indentOnInput(),
  syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
  bracketMatching(),
  closeBrackets(),
  autocompletion(),
  rectangularSelection(),
  crosshairCursor(),
  highlightActiveLine(),
  highlightSelectionMatches(),
  keymap.of(editorKeymap),
];

export interface VimActions {
  save: () => Promise<boolean>;
  /** Closes the tab as it is (after a save). */
  close: () => void;
  /** Closes the tab as its close button does: asking first when it holds unsaved text. */
  quit: () => void;
}

/** What ":w", ":q", ":wq" and ":x" do in a view. */
export const vimActions = Facet.define<VimActions, VimActions | null>({ combine: (v) => v[0] ?? null });

let vimDefined = false;
/** The Vim ex commands and arrow keys, once per page. */
export function defineVimCommands(): void {
  if (vimDefined) return;
  vimDefined = true;
  const actions = (cm: { cm6?: EditorView }) => cm.cm6?.state.facet(vimActions) ?? null;
  Vim.defineEx("write", "w", (cm) => void actions(cm as never)?.save());
  Vim.defineEx("quit", "q", (cm) => actions(cm as never)?.quit());
  const saveThenClose = (cm: unknown) => {
    const a = actions(cm as never);
    if (a) void a.save().then((ok) => ok && a.close());
  };
  Vim.defineEx("wq", "wq", saveThenClose);
  Vim.defineEx("xit", "x", saveThenClose);
  for (const mode of ["normal", "visual"]) {
    Vim.map("<Left>", "h", mode);
    Vim.map("<Down>", "j", mode);
    Vim.map("<Up>", "k", mode);
    Vim.map("<Right>", "l", mode);
  }
}
