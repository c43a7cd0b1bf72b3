// The faded history suggestion after the cursor and the history list the Up key opens: the
// rules that decide what is kept and shown, apart from the editor that draws them.

export const SUGGEST_DELAY_MS = 70;
export const LIST_REFRESH_MS = 60;
export const LIST_LIMIT = 200;

/** Whether `suggestion` still completes `text`: it starts with it and goes further. */
export function extendsText(suggestion: string, text: string): boolean {
  return text !== "" && suggestion.length > text.length && suggestion.startsWith(text);
}

/** The suggestion kept after the text changed to `text` (cleared unless it still extends it). */
export function keptSuggestion(suggestion: string, text: string): string {
  return extendsText(suggestion, text) ? suggestion : "";
}

/** The faded rest drawn after the text: only with an empty selection with the cursor at the end. */
export function ghostText(suggestion: string, text: string, selection: { from: number; to: number }): string {
  if (selection.from !== selection.to || selection.to !== text.length) return "";
  return extendsText(suggestion, text) ? suggestion.slice(text.length) : "";
}

export interface HistoryListState {
  open: boolean;
  items: readonly string[];
  selected: number;
}

export const CLOSED_LIST: HistoryListState = { open: false, items: [], selected: 0 };

/** The list after an answer of the history: opening needs items, a refresh of an open one does not. */
export function listAnswered(state: HistoryListState, items: readonly string[]): HistoryListState {
  if (!state.open && items.length === 0) return state;
  return { open: true, items, selected: 0 };
}

/** Up in the open list: the previous item, staying on the first. */
export function listUp(state: HistoryListState): HistoryListState {
  return { ...state, selected: Math.max(0, state.selected - 1) };
}

/** Down in the open list: the next item; on the last one the list closes. */
export function listDown(state: HistoryListState): HistoryListState {
  if (state.selected >= state.items.length - 1) return CLOSED_LIST;
  return { ...state, selected: state.selected + 1 };
}

/** Ctrl+R in the open list: the next older item, staying on the last. */
export function listOlder(state: HistoryListState): HistoryListState {
  return { ...state, selected: Math.min(state.items.length - 1, state.selected + 1) };
}
