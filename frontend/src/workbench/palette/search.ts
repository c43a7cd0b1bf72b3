// The palette's searches (file contents after "#", shell history after ">"), one scheme for both:
// every change of the term or of what can be searched clears the results and starts loading; the
// search runs after a pause in typing; only the latest run's answer counts.
import type { AnyKey } from "../../i18n";

export interface SearchSource<Hit> {
  mode: "content" | "history";
  /** Heading over the results. */
  heading: AnyKey;
  /** Text of an empty answer. */
  emptyText: AnyKey;
  debounceMs: number;
  /** Shorter terms do not search; the list says so. */
  minChars: number;
  /** A text shown instead of searching when the source cannot search now, else null. */
  blocked: () => AnyKey | null;
  search: (term: string) => Promise<Hit[]>;
  /** A failure reads as an empty answer instead of an error. */
  failureIsEmpty?: boolean;
  key: (hit: Hit) => string;
  choose: (hit: Hit) => void;
}

export type SearchState<Hit> =
  | { status: "idle" }
  | { status: "blocked"; text: AnyKey }
  | { status: "short" }
  | { status: "loading" }
  | { status: "done"; hits: Hit[] }
  | { status: "error"; error: string };

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

/** Runs one source's searches as the term changes; `onState` hears every change. */
export class SearchRunner<Hit> {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private run = 0;
  private term = "";
  state: SearchState<Hit> = { status: "idle" };

  constructor(
    private readonly source: SearchSource<Hit>,
    private readonly onState: (state: SearchState<Hit>) => void,
  ) {}

  /** A new term (or a new chance to search with the same one). */
  update(term: string): void {
    this.term = term;
    this.cancel();
    const blocked = this.source.blocked();
    if (blocked !== null) return this.set({ status: "blocked", text: blocked });
    if (term.length < this.source.minChars) return this.set({ status: "short" });
    this.set({ status: "loading" });
    const run = ++this.run;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.execute(run, term);
    }, this.source.debounceMs);
  }

  retry(): void {
    this.update(this.term);
  }

  dispose(): void {
    this.cancel();
  }

  private cancel(): void {
    this.run += 1;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private async execute(run: number, term: string): Promise<void> {
    try {
      const hits = await this.source.search(term);
      if (run === this.run) this.set({ status: "done", hits });
    } catch (error) {
      if (run !== this.run) return;
      this.set(this.source.failureIsEmpty ? { status: "done", hits: [] } : { status: "error", error: errorText(error) });
    }
  }

  private set(state: SearchState<Hit>): void {
    this.state = state;
    this.onState(state);
  }
}

// ---- the two sources ------------------------------------------------------------------------------

/** A matching line of `fs_grep_interactive`. */
export interface ContentHit {
  path: string;
  rel: string;
  line: number;
  text: string;
}

export interface ContentSourceDeps {
  /** The workspace root (the explorer root), or null. */
  root: () => string | null;
  grep: (pattern: string, root: string) => Promise<{ hits: ContentHit[] }>;
  openAt: (path: string, line: number) => void;
}

export function contentSource(deps: ContentSourceDeps): SearchSource<ContentHit> {
  return {
    mode: "content",
    heading: "commandPalette.headingContents",
    emptyText: "commandPalette.noMatches",
    debounceMs: 140,
    minChars: 2,
    blocked: () => (deps.root() === null ? "commandPalette.disabled.noWorkspaceRoot" : null),
    search: async (term) => {
      const root = deps.root();
      if (root === null) return [];
      return (await deps.grep(term, root)).hits;
    },
    key: (hit) => `${hit.path}:${hit.line}`,
    choose: (hit) => deps.openAt(hit.path, hit.line),
  };
}

export interface HistorySourceDeps {
  /** Writes text into the active terminal pane and focuses it; null without one. */
  insert: () => ((text: string) => void) | null;
  commands: (prefix: string) => Promise<string[]>;
}

export function historySource(deps: HistorySourceDeps): SearchSource<string> {
  return {
    mode: "history",
    heading: "commandPalette.headingCommandHistory",
    emptyText: "commandPalette.noHistory",
    debounceMs: 80,
    minChars: 0,
    blocked: () => (deps.insert() === null ? "commandPalette.openTerminalHistory" : null),
    // The first occurrence of a repeated command stays.
    search: async (term) => [...new Set(await deps.commands(term))],
    failureIsEmpty: true,
    key: (command) => command,
    choose: (command) => deps.insert()?.(command),
  };
}
