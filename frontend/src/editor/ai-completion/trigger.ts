// When typing asks the model: never in the middle of a word, never on an almost empty line.
import type { EditorState } from "@codemirror/state";
import { type InlineCompletionPrefs, isProviderConfigured } from "./request";

const WORD_CHAR = /[\p{L}\p{N}_$]/u;
const LOOK_BACK = 200;

export function shouldTrigger(state: EditorState, prefs: InlineCompletionPrefs, manual: boolean): boolean {
  if (!prefs.enabled || !isProviderConfigured(prefs)) return false;
  const sel = state.selection.main;
  if (!sel.empty) return false;
  if (manual) return true;
  if (state.doc.length === 0) return false;
  const after = state.sliceDoc(sel.head, sel.head + 2);
  if (after !== "" && WORD_CHAR.test(String.fromCodePoint(after.codePointAt(0)!))) return false;
  const before = state.sliceDoc(Math.max(0, sel.head - LOOK_BACK), sel.head);
  return before.replace(/\s/g, "").length >= 2;
}
