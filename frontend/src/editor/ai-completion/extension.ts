// Inline completion for an editor view: when to ask the model, what to do with the answer, and
// the keys that take or drop the suggestion.
import { Prec, type Extension, type Text } from "@codemirror/state";
import { type EditorView, keymap, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { CompletionCache, cacheKey } from "./cache";
import { ACCEPT_EVENT, acceptGhost, acceptGhostWord, completionListOpen, currentGhost, dismissGhost, ghostExtensions, setGhost } from "./ghost";
import { type InlineCompletionPrefs, requestCompletion } from "./request";
import { shouldTrigger } from "./trigger";

export interface InlineCompletionConfig {
  getPrefs: () => InlineCompletionPrefs;
  getPath: () => string | null;
  getLanguage: () => string | null;
}

export const TYPING_DELAY_MS = 350;
export const AFTER_ACCEPT_DELAY_MS = 80;
const PREFIX_WINDOW = 4000;
const SUFFIX_WINDOW = 2000;

class Completer {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private inflight: { key: string; controller: AbortController } | null = null;
  private readonly cache = new CompletionCache();

  constructor(
    private readonly view: EditorView,
    private readonly config: InlineCompletionConfig,
  ) {}

  update(update: ViewUpdate): void {
    if (!update.docChanged && !update.selectionSet) return;
    const trs = update.transactions;
    if (trs.some((tr) => tr.isUserEvent("delete") || tr.isUserEvent("undo") || tr.isUserEvent("redo"))) this.cancel();
    else if (trs.some((tr) => tr.isUserEvent(ACCEPT_EVENT))) this.schedule(AFTER_ACCEPT_DELAY_MS);
    else if (update.docChanged && trs.some((tr) => tr.isUserEvent("input"))) this.schedule(TYPING_DELAY_MS);
    else if (!update.docChanged) this.cancel();
  }

  destroy(): void {
    this.cancel();
  }

  private schedule(delay: number): void {
    this.clearTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.ask(false);
    }, delay);
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  cancel(): void {
    this.clearTimer();
    this.inflight?.controller.abort();
    this.inflight = null;
  }

  async ask(manual: boolean): Promise<void> {
    if (manual) this.clearTimer();
    const prefs = this.config.getPrefs();
    const { state } = this.view;
    if (!shouldTrigger(state, prefs, manual)) return;
    // The open completion list is the suggestion of the moment.
    if (!manual && completionListOpen(state)) return;
    const pos = state.selection.main.head;
    const prefix = state.sliceDoc(Math.max(0, pos - PREFIX_WINDOW), pos);
    const suffix = state.sliceDoc(pos, pos + SUFFIX_WINDOW);
    const language = this.config.getLanguage() || null;
    const key = cacheKey(language, prefix, suffix);

    const hit = this.cache.get(key);
    if (hit !== undefined) {
      this.apply(pos, state.doc, hit);
      return;
    }
    if (this.inflight?.key === key) return;
    this.inflight?.controller.abort();
    const controller = new AbortController();
    const mine = { key, controller };
    this.inflight = mine;

    let text: string;
    try {
      text = await requestCompletion({ prefix, suffix, path: this.config.getPath() || null, language }, prefs, controller.signal);
    } catch {
      // A missing key, an unbuildable model or a failed call shows nothing.
      return;
    } finally {
      if (this.inflight === mine) this.inflight = null;
    }
    if (controller.signal.aborted) return;
    if (text !== "") this.cache.set(key, text);
    this.apply(pos, state.doc, text);
  }

  /** Shows an answer for `pos` of `doc`, unless the text or the cursor moved on meanwhile. */
  private apply(pos: number, doc: Text, text: string): void {
    const { state } = this.view;
    if (text === "") {
      if (currentGhost(this.view)) this.view.dispatch({ effects: setGhost.of(null) });
      return;
    }
    const sel = state.selection.main;
    if (state.doc !== doc || !sel.empty || sel.head !== pos) return;
    this.view.dispatch({ effects: setGhost.of({ from: pos, text }) });
  }
}

/** The editor extensions of inline completion. */
export function inlineCompletion(config: InlineCompletionConfig): Extension {
  const completer = ViewPlugin.define((view) => new Completer(view, config));
  const keys = keymap.of([
    { key: "Tab", run: acceptGhost },
    // Hiding the suggestion does not use up the key: Vim's insert mode and others still get it.
    {
      key: "Escape",
      run: (view) => {
        dismissGhost(view);
        return false;
      },
    },
    { key: "Mod-ArrowRight", run: acceptGhostWord },
    {
      key: "Alt-\\",
      run: (view) => {
        const c = view.plugin(completer);
        // The key stays the editor's (it types a character on some layouts) unless it can ask.
        if (!c || !shouldTrigger(view.state, config.getPrefs(), true)) return false;
        void c.ask(true);
        return true;
      },
    },
  ]);
  return [ghostExtensions, completer, Prec.highest(keys)];
}
